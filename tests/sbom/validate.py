#!/usr/bin/env python3
"""Validates CycloneDX JSON documents offline.

- against the CycloneDX 1.6 JSON schema, which is strict (no property it does not define), with
  SPDX's licence ids for a licence's id, and the formats it names checked;
- every licence expression, wherever it is, parsed as SPDX defines it, each licence id and each
  exception id found in SPDX's lists (third_party/).
One line on standard error for each document that fails; exit status 1 when one does.
usage: validate.py BOM.json...
"""

import datetime
import json
import re
import sys
from pathlib import Path

import jsonschema
from jsonschema.exceptions import best_match

THIRD_PARTY = Path(__file__).resolve().parent / "third_party"
SCHEMAS = THIRD_PARTY / "cyclonedx"
BOM_SCHEMA = "bom-1.6.SNAPSHOT.schema.json"
# The names the BOM schema refers to them by, resolved against its $id.
REFERRED = ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json")


def read_json(path):
    return json.loads(path.read_text(encoding="utf-8"))


LICENCE_IDS = frozenset(read_json(THIRD_PARTY / "spdx-license-ids" / "index.json")
                        + read_json(THIRD_PARTY / "spdx-license-ids" / "deprecated.json"))
EXCEPTION_IDS = frozenset(read_json(THIRD_PARTY / "spdx-exceptions" / "index.json"))

# RFC 3339 section 5.6; the space in place of the T is its section 5.6 note.
DATE_TIME = re.compile(r"(\d{4})-(\d\d)-(\d\d)[Tt ](\d\d):(\d\d):(\d\d)(\.\d+)?"
                       r"([Zz]|([+-])(\d\d):(\d\d))")
# RFC 3986's URI: a scheme, then only the characters it allows, percent-escapes well formed and
# at most one fragment.
URI = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:"
                 r"(?:[A-Za-z0-9\-._~!$&'()*+,;=:@/?\[\]]|%[0-9A-Fa-f]{2})*"
                 r"(?:#(?:[A-Za-z0-9\-._~!$&'()*+,;=:@/?]|%[0-9A-Fa-f]{2})*)?")
# Characters that RFC 3987 allows nowhere in an IRI reference.
NOT_IN_IRI = re.compile(r"[\x00-\x20\x7f-\x9f<>\"{}|\\^`]|%(?![0-9A-Fa-f]{2})")
# RFC 6531's mailbox: a dot-string or quoted local part; a domain of labels or an address literal.
EMAIL_LOCAL = re.compile(r"(?:[A-Za-z0-9!#$%&'*+/=?^_`{|}~\-]|[^\x00-\x7f])+"
                         r"(?:\.(?:[A-Za-z0-9!#$%&'*+/=?^_`{|}~\-]|[^\x00-\x7f])+)*"
                         r'|"(?:[\x20\x21\x23-\x5b\x5d-\x7e]|\\[\x20-\x7e]|[^\x00-\x7f])*"')
EMAIL_LABEL = re.compile(r"(?:[A-Za-z0-9]|[^\x00-\x7f])(?:(?:[A-Za-z0-9\-]|[^\x00-\x7f])*"
                         r"(?:[A-Za-z0-9]|[^\x00-\x7f]))?")
EMAIL_LITERAL = re.compile(r"\[(?:\d{1,3}(?:\.\d{1,3}){3}|IPv6:[0-9A-Fa-f:.]+)\]")


def is_date_time(value):
    if not isinstance(value, str):
        return True
    match = DATE_TIME.fullmatch(value)
    if match is None:
        return False
    year, month, day, hour, minute, second = (int(match.group(i)) for i in range(1, 7))
    try:
        datetime.date(year, month, day)
    except ValueError:
        return False
    if match.group(9):
        offset_hours, offset_minutes = int(match.group(10)), int(match.group(11))
        if offset_hours > 23 or offset_minutes > 59:
            return False
        sign = 1 if match.group(9) == "+" else -1
        offset = sign * (offset_hours * 60 + offset_minutes)
    else:
        offset = 0
    if hour > 23 or minute > 59 or second > 60:
        return False
    # A leap second is the last second of a UTC day.
    utc_minutes = (hour * 60 + minute - offset) % (24 * 60)
    return second < 60 or utc_minutes == 23 * 60 + 59


def is_uri(value):
    return not isinstance(value, str) or URI.fullmatch(value) is not None


def is_iri_reference(value):
    return not isinstance(value, str) or NOT_IN_IRI.search(value) is None


def is_idn_email(value):
    if not isinstance(value, str):
        return True
    local, at, domain = value.rpartition("@")
    if not at or EMAIL_LOCAL.fullmatch(local) is None:
        return False
    if EMAIL_LITERAL.fullmatch(domain):
        return True
    labels = domain.split(".")
    return all(len(label) <= 63 and EMAIL_LABEL.fullmatch(label) for label in labels)


def format_checker():
    checker = jsonschema.FormatChecker([])
    for name, check in (("date-time", is_date_time), ("uri", is_uri),
                        ("iri-reference", is_iri_reference), ("idn-email", is_idn_email)):
        checker.checks(name)(check)
    return checker


def make_validator():
    schema = read_json(SCHEMAS / BOM_SCHEMA)
    base = schema["$id"].rsplit("/", 1)[0]
    referred = {f"{base}/{name}": read_json(SCHEMAS / name) for name in REFERRED}
    try:
        # jsonschema 4.18 and later resolve through referencing; RefResolver is deprecated there.
        from referencing import Registry
        from referencing.jsonschema import DRAFT7
    except ImportError:
        resolver = jsonschema.RefResolver.from_schema(schema, store=referred)
        return jsonschema.Draft7Validator(schema, resolver=resolver,
                                          format_checker=format_checker())
    registry = Registry().with_resources(
        (uri, DRAFT7.create_resource(contents)) for uri, contents in referred.items())
    return jsonschema.Draft7Validator(schema, registry=registry, format_checker=format_checker())


class ExpressionError(ValueError):
    pass


TOKEN = re.compile(r"( +)|([()])|([A-Za-z0-9.\-]+(?::[A-Za-z0-9.\-]+)?\+?)")
LICENCE_REF = re.compile(r"(?:DocumentRef-[A-Za-z0-9.\-]+:)?LicenseRef-[A-Za-z0-9.\-]+")


def spdx_tokens(text):
    tokens, at = [], 0
    while at < len(text):
        match = TOKEN.match(text, at)
        if match is None:
            raise ExpressionError(f"unexpected '{text[at]}' at offset {at}")
        if not match.group(1):
            tokens.append(match.group(0))
        at = match.end()
    return tokens


def check_expression(text):
    """Raises ExpressionError unless TEXT is an SPDX licence expression of listed ids.

    OR binds looser than AND, AND looser than WITH; operators are upper case, ids as SPDX
    spells them."""
    tokens = spdx_tokens(text)
    at = 0

    def peek():
        return tokens[at] if at < len(tokens) else None

    def take():
        nonlocal at
        if at >= len(tokens):
            raise ExpressionError("ends where a licence was expected")
        at += 1
        return tokens[at - 1]

    def atom():
        token = take()
        if token == "(":
            expression()
            if take() != ")":
                raise ExpressionError("a '(' is not closed")
            return
        if token in ("AND", "OR", "WITH", ")"):
            raise ExpressionError(f"'{token}' where a licence was expected")
        if LICENCE_REF.fullmatch(token):
            return
        if token.rstrip("+") not in LICENCE_IDS or token.count("+") > 1:
            raise ExpressionError(f"'{token}' is not on SPDX's licence list")
        if peek() == "WITH":
            take()
            exception = take()
            if exception not in EXCEPTION_IDS:
                raise ExpressionError(f"'{exception}' is not on SPDX's exception list")

    def conjunction():
        atom()
        while peek() == "AND":
            take()
            atom()

    def expression():
        conjunction()
        while peek() == "OR":
            take()
            conjunction()

    expression()
    if at != len(tokens):
        raise ExpressionError(f"'{tokens[at]}' after a whole expression")


def expressions(node):
    """Every licence expression in a document, wherever it is."""
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "licenses" and isinstance(value, list):
                for choice in value:
                    if isinstance(choice, dict) and isinstance(choice.get("expression"), str):
                        yield choice["expression"]
            yield from expressions(value)
    elif isinstance(node, list):
        for item in node:
            yield from expressions(item)


def describe(error):
    where = "/" + "/".join(str(part) for part in error.absolute_path)
    if error.validator == "enum":
        return f"{where} {error.instance!r} is none of the {len(error.validator_value)} allowed"
    return f"{where} {error.message}"


def problems(document, validator=None):
    """What is wrong with DOCUMENT (parsed JSON): a list of short findings, empty when none."""
    validator = validator or make_validator()
    found = [describe(best_match([error])) for error in
             sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))]
    for text in expressions(document):
        try:
            check_expression(text)
        except ExpressionError as error:
            found.append(f"'{text}' is no SPDX licence expression: {error}")
    return found


def check(path, validator=None):
    """None when the file at PATH is a valid document, else one line that says why not."""
    try:
        document = json.loads(Path(path).read_text(encoding="utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as error:
        return f"{path}: cannot read a JSON document: {error}"
    found = problems(document, validator)
    if found:
        return f"{path}: not a valid CycloneDX 1.6 document: {'; '.join(found)}"
    return None


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    validator = make_validator()
    failed = False
    for path in paths:
        problem = check(path, validator)
        if problem is not None:
            print(f"validate.py: {problem}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

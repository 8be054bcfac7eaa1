#!/usr/bin/env node
// Validates CycloneDX JSON documents with the CycloneDX project's own validator: the strict
// 1.6 JSON schema, whose licence ids are SPDX's list, and every licence expression parsed as
// SPDX defines it. One line on standard error for each document that fails.
// usage: node validate.js BOM.json...
'use strict';
const fs = require('fs');
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');
const parseExpression = require('spdx-expression-parse');

async function check(path) {
  const text = fs.readFileSync(path, 'utf8');
  const errors = await new Validation.JsonStrictValidator(Spec.Version.v1dot6).validate(text);
  if (errors !== null) {
    const found = errors.map((error) => `${error.instancePath || '/'} ${error.message}`);
    return `${path}: not a valid CycloneDX 1.6 document: ${found.join('; ')}`;
  }
  const bom = JSON.parse(text);
  const components = [bom.metadata?.component, ...(bom.components ?? [])].filter(Boolean);
  for (const component of components) {
    for (const licence of component.licenses ?? []) {
      if (licence.expression === undefined) {
        continue;
      }
      try {
        parseExpression(licence.expression);
      } catch (error) {
        return `${path}: ${component.name}: '${licence.expression}' is no SPDX licence expression`;
      }
    }
  }
  return null;
}

(async () => {
  const paths = process.argv.slice(2);
  if (paths.length === 0) {
    console.error('usage: node validate.js BOM.json...');
    process.exit(2);
  }
  let failed = false;
  for (const path of paths) {
    let problem;
    try {
      problem = await check(path);
    } catch (error) {
      problem = `${path}: ${error.message}`;
    }
    if (problem !== null) {
      console.error(problem);
      failed = true;
    }
  }
  process.exit(failed ? 1 : 0);
})();

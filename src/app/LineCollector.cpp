#include "app/LineCollector.h"

#include <ostream>

LineCollector::LineCollector(std::ostream& stream) : stream(stream), passedTo(stream.rdbuf(this)) {}

LineCollector::~LineCollector() {
    stream.rdbuf(passedTo);
}

std::vector<std::string> LineCollector::lines() const {
    std::vector<std::string> all = finished;
    if (!unfinished.empty()) {
        all.push_back(unfinished);
    }
    return all;
}

LineCollector::int_type LineCollector::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize LineCollector::xsputn(const char* text, std::streamsize count) {
    keep(text, count);
    // With no buffer behind it (a Windows program's closed standard error), what is written
    // still counts as written: the stream must not go bad and lose the lines after it.
    if (!passedTo) {
        return count;
    }
    passedTo->sputn(text, count);
    return count;
}

int LineCollector::sync() {
    return passedTo ? passedTo->pubsync() : 0;
}

void LineCollector::keep(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            finished.push_back(unfinished);
            unfinished.clear();
        } else {
            unfinished += text[i];
        }
    }
}

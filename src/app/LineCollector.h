#pragma once

#include <iosfwd>
#include <streambuf>
#include <string>
#include <vector>

// Stands in front of a stream's buffer while it lives: everything written still goes through
// unchanged and at once, and is kept line by line, so what was said can be shown again where
// the stream goes nowhere (a Windows program has no console).
class LineCollector : public std::streambuf {
public:
    explicit LineCollector(std::ostream& stream);
    ~LineCollector() override;
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    // The lines written so far, without their line ends; an unfinished last line counts too.
    std::vector<std::string> lines() const;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void keep(const char* text, std::streamsize count);

    std::ostream& stream;
    std::streambuf* passedTo;
    std::vector<std::string> finished;
    std::string unfinished;
};

#pragma once

#include <string>

namespace kestavo::map {

// "label: 57%" on one line of stderr, redrawn in place, only when stderr is a terminal with
// a size (a screen); scripts, pipes, files and unsized pseudo-terminals see nothing.
class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(double fraction);
    void finish();

private:
    std::string label;
    bool enabled;
    bool shown = false;
    int shownPercent = -1;
};

} // namespace kestavo::map

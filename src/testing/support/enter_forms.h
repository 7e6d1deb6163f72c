#pragma once
// The ways a client ends a line, for the tables of every place that reads the caller's
// input: raw-mode terminals send CR, nc and pipes LF, telnet clients CR LF or CR NUL;
// LF CR and CR CR LF come from odd clients and pastes.
#include <string>
#include <vector>

#include "support/caller.h"

namespace support {

struct EnterForm {
    const char* what;
    std::string bytes;
    int enters;  // the Enters it stands for
};

inline const std::vector<EnterForm>& enterForms() {
    static const std::vector<EnterForm> forms = {
        {"CR", "\r", 1},      {"LF", "\n", 1},           {"CR LF", "\r\n", 1}, {"CR NUL", std::string("\r\0", 2), 1},
        {"LF CR", "\n\r", 1}, {"CR CR LF", "\r\r\n", 2},
    };
    return forms;
}

// The caller types text at once (a paste), or one byte per read, 30 ms apart.
inline void typeAs(Caller& caller, const std::string& waitFor, const std::string& text, bool split) {
    if (!split) {
        caller.script({{waitFor, text}});
        return;
    }
    for (size_t i = 0; i < text.size(); ++i) caller.script({{i == 0 ? waitFor : "", text.substr(i, 1), 30}});
}

}  // namespace support

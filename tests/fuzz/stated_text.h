#pragma once
// The rules of the door's text files, stated plainly on a string, for targets to check
// the door's reading against (and to know what a file says without the door).
#include <cstdint>
#include <string>

namespace fuzz {

// Blanks (20h only), an optional sign, then decimal digits, or "$" and hexadecimal
// digits of either case, to the end; the value must fit in 32 signed bits.
bool statedInteger(const std::string& text, int32_t& value);

// A file read by the rules: a line ends at CR, LF or CR LF; Ctrl-Z or the physical end
// ends the file; a text is at most 255 characters; a number skips every byte of 20h
// or below (not Ctrl-Z) and takes the run after it, of which 32 bytes count. A run that
// does not convert fails the file: nothing more is read.
struct StatedFile {
    std::string bytes;
    size_t at = 0;
    bool failed = false;

    std::string readText();
    void skipLine();
    bool readNumberRun(std::string& run);
    int32_t readNumber();
    bool ended() const;

private:
    int next() const { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : -1; }
};

// Line n (from 1) of a text file, as readText gives it after n - 1 lines were skipped.
std::string statedLine(const std::string& bytes, int n);

}  // namespace fuzz

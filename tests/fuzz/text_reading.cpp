// The door's reading of text files, checked against a plain statement of its rules: a
// line ends at CR, LF or CR LF; Ctrl-Z or the physical end ends the file; a text is at
// most 255 characters; a number skips every byte of 20h or below, takes the run that
// follows (its first 32 bytes count) and converts it by the number rules; a run that
// does not convert is 0 and the failure 106, after which nothing more is read.
#include <string>
#include <vector>

#include "base/text_reading.h"
#include "harness.h"
#include "dos/files.h"
#include "stated_text.h"

using namespace door;

namespace {

std::vector<uint8_t> operations;
fuzz::StatedFile stated;

void readBoth() {
    pc::TextFile file;
    pc::setIoChecking(false);
    pc::openTextFile(file, makeText("text.txt"));
    fuzz::check(pc::ioResult() == 0, "the file did not open");
    for (uint8_t operation : operations) {
        switch (operation % 5) {
            case 0: {
                Text text;
                readText(file, text);
                fuzz::check(support::stringFrom(text) == stated.readText(), "readText read another text");
                break;
            }
            case 1:
                skipLine(file);
                stated.skipLine();
                break;
            case 2: {
                const int32_t value = readNumber(file);
                fuzz::check(value == stated.readNumber(), "readNumber read another number");
                fuzz::check(pc::ioErrorPending() == stated.failed, "readNumber failed where the rules do not, or not");
                break;
            }
            case 3: {
                Text run;
                std::string statedRun;
                const bool found = readNumberRun(file, run);
                fuzz::check(found == stated.readNumberRun(statedRun),
                            "readNumberRun found a run where the rules do not, or not");
                fuzz::check(support::stringFrom(run) == statedRun, "readNumberRun took another run");
                break;
            }
            case 4: fuzz::check(textFileEnded(file) == stated.ended(), "textFileEnded differs from the rules"); break;
        }
    }
    pc::closeTextFile(file);
    fuzz::check(pc::ioResult() == (stated.failed ? pc::ioInvalidNumber : 0),
                "the group's outcome differs from the rules");
    pc::setIoChecking(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // A text for parseInteger (a piece: any bytes, blanks and control bytes too), the
    // operations (a count, then one byte each), then the file.
    fuzz::Input in(input, size);
    const std::string number = in.piece();
    int32_t value = 0;
    int32_t statedValue = 0;
    const bool accepted = parseInteger(support::textFrom(number), value);
    fuzz::check(accepted == fuzz::statedInteger(number, statedValue),
                "parseInteger accepts what the rules refuse, or not");
    fuzz::check(value == statedValue, "parseInteger gives another value");

    operations.clear();
    for (uint8_t count = static_cast<uint8_t>(1 + in.byte() % 64); count > 0; --count) operations.push_back(in.byte());
    stated = fuzz::StatedFile{in.rest()};
    fuzz::writeFile("text.txt", stated.bytes);
    fuzz::check(fuzz::runProgram(readBoth) == 0, "the reading ended the program");
    return 0;
}

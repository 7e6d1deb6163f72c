// A text drop-file reader (the build names which one) under any drop file: it reads
// the file or ends with its failure report and exit code 1, and the file reads the
// same with its line ends written as LF.
#include <cstring>
#include <string>

#include "dropfiles/drop_file.h"
#include "harness.h"
#include "reader_run.h"

using namespace door;

#ifndef FUZZ_DROP_FILE
#error "FUZZ_DROP_FILE names the drop file whose reader the target runs"
#endif

namespace {

struct TextReader {
    const char* file;
    void (*read)();
};

constexpr TextReader textReaders[] = {
    {"DOOR.SYS", readDoorSys},       {"DORINFO1.DEF", readDorinfoDef}, {"CALLINFO.BBS", readCallinfoBbs},
    {"SFDOORS.DAT", readSfdoorsDat}, {"CHAIN.TXT", readChainTxt},      {"TRIBBS.SYS", readTribbsSys},
    {"DOOR32.SYS", readDoor32Sys},
};

const TextReader* reader = nullptr;

}  // namespace

void fuzz::prepareTarget() {
    for (const TextReader& r : textReaders)
        if (std::strcmp(r.file, FUZZ_DROP_FILE) == 0) reader = &r;
    if (reader == nullptr) fuzz::fail("no reader for FUZZ_DROP_FILE");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::writeFile(reader->file, bytes);
    const fuzz::ReaderRun asWritten = fuzz::runReader(reader->read);
    const std::string lf = fuzz::withLfLineEnds(bytes);
    if (lf == bytes) return 0;
    fuzz::writeFile(reader->file, lf);
    const fuzz::ReaderRun withLf = fuzz::runReader(reader->read);
    fuzz::check(fuzz::sameRun(asWritten, withLf), "the drop file reads otherwise with LF line ends");
    return 0;
}

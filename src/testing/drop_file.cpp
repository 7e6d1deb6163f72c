/*
 * Composes the exact bytes of four drop-file formats as four BBS programs write them, and lays out
 * a node directory that a door can be started from. DropFile::bytes() asks writes() whether the
 * pairing exists, then hands the caller's fields to one builder per format. Each builder lists its
 * lines in file order and passes them to joined(), because a reader finds a value only by its line
 * number. writeNode() puts the drop file and a matching configuration on disk, and Node::args()
 * turns the resulting paths into arguments. Problems are reported through fail() and the code then
 * carries on with a fallback value.
 */
#include "langdoor/testing/drop_file.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "langdoor/testing/failures.h"

namespace langdoor::testing {

namespace {

// Works on its own copy, so the caller's fields stay as given. The cast to unsigned char is needed
// because toupper is undefined for negative values, which a plain char above 0x7F may be.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The counterpart of upper(), with the same cast for the same reason; fileName() uses it for
// WWIV's names.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string number(long n) { return std::to_string(n); }

// The lines joined with the BBS's line end; ends[i] overrides line i's (from 0).
std::string joined(const std::vector<std::string>& lines, const char* end,
                   const std::vector<std::pair<size_t, const char*>>& ends = {}) {
    std::string file;
    for (size_t i = 0; i < lines.size(); ++i) {
        const char* lineEnd = end;
        // The pairs are searched for every line, and if two name the same index the later one
        // wins.
        for (const auto& e : ends)
            if (e.first == i) lineEnd = e.second;
        file += lines[i];
        // The last line gets its end too, and an empty string still takes up a line: "a" and ""
        // with "\n" give "a\n\n". Dropping an empty entry would move every value after it.
        file += lineEnd;
    }
    return file;
}

// Holds for DOOR.SYS, DOOR32.SYS and CHAIN.TXT. dorinfoDef() picks its own end, since WWIV's
// differs there.
const char* lineEnd(Bbs bbs) { return bbs == Bbs::synchronet || bbs == Bbs::wwiv ? "\n" : "\r\n"; }

// A local caller is on COM0 and a remote one is put on COM1, whatever the node. DORINFO and WWIV's
// DOOR.SYS use the form without the colon.
std::string comPort(const CallerFields& c, bool colon) {
    return c.local ? (colon ? "COM0:" : "COM0") : (colon ? "COM1:" : "COM1");
}

// Gives 52 lines, with each BBS's differences chosen in place so that the positions stay the same
// for all. Values not taken from the caller are fixed, which keeps the bytes the same from run to
// run.
std::string doorSys(Bbs bbs, const CallerFields& c) {
    const bool dos = bbs == Bbs::dosStyle;
    // Synchronet gives the handle on line 10, the others the real name.
    const std::string user = bbs == Bbs::synchronet ? c.alias : dos ? upper(c.name) : c.name;
    const std::string speed = number(c.speed);
    const std::string node = number(c.node);
    const std::string seconds = number(c.minutesLeft * 60L);
    const std::string minutes = number(c.minutesLeft);
    const std::string graphics = c.ansi ? "GR" : "NG";
    const bool wwiv = bbs == Bbs::wwiv;
    // Adding or removing an entry shifts all that follow, so a new difference between BBSes must
    // replace a value and not insert one.
    const std::vector<std::string> lines = {wwiv ? comPort(c, false) : comPort(c, true),
                                            speed,
                                            "8",
                                            node,
                                            speed,
                                            "Y",
                                            wwiv ? "N" : "Y",
                                            wwiv ? "N" : "Y",
                                            wwiv ? "N" : "Y",
                                            user,
                                            dos ? upper(c.location) : c.location,
                                            "555-0100",
                                            "555-0100",
                                            "PASSWORD26",
                                            number(c.securityLevel),
                                            "20",
                                            "12/22/26",
                                            seconds,
                                            minutes,
                                            graphics,
                                            "25",
                                            "N",
                                            bbs == Bbs::synchronet ? "                          " : "1,2,3,4,5,6,7",
                                            "0",
                                            "01/01/99",
                                            "0",
                                            "Z",
                                            "0",
                                            "0",
                                            "0",
                                            "9999",
                                            "01/02/80",
                                            bbs == Bbs::synchronet ? "/sbbs/node" + node + "/" : "C:\\BBS\\MSGS\\",
                                            bbs == Bbs::synchronet ? "/sbbs/data/" : "C:\\BBS\\FILES\\",
                                            c.sysopName,
                                            c.alias,
                                            "00:00",
                                            "Y",
                                            "Y",
                                            "Y",
                                            "7",
                                            "0",
                                            "01/01/99",
                                            "09:56",
                                            "09:55",
                                            "9999",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            "0",
                                            "0"};
    return joined(lines, lineEnd(bbs));
}

// Gives 11 lines. dosStyle has no values of its own here, because bytes() turns that pairing away
// before calling.
std::string door32Sys(Bbs bbs, const CallerFields& c) {
    const bool wwiv = bbs == Bbs::wwiv;
    // WWIV writes comm type 0 for every caller, with the caller's socket on line 2.
    const std::string commType = c.local || wwiv ? "0" : "2";
    // A local caller has handle 0 under every BBS. For WWIV this line alone tells the two kinds
    // apart: a remote caller gives "0" then "4", a local one "0" then "0".
    const std::string handle = c.local ? "0" : bbs == Bbs::synchronet ? "14" : wwiv ? "4" : "7";
    const std::string software = bbs == Bbs::synchronet ? "Synchronet BBS for Linux  Version 3.22a"
                                 : wwiv                 ? "WWIV 5.9.0"
                                                        : "ENiGMA 0.0.14";
    const std::vector<std::string> lines = {commType,
                                            handle,
                                            number(c.speed),
                                            software,
                                            "1",
                                            c.name,
                                            c.alias,
                                            number(c.securityLevel),
                                            number(wwiv ? c.minutesLeft * 60L : c.minutesLeft),
                                            c.ansi ? "1" : "0",
                                            number(c.node)};
    return joined(lines, lineEnd(bbs));
}

// Gives 30 lines, or 37 for WWIV. ENiGMA has no branch here, since writes() refuses it this
// format.
std::string chainTxt(Bbs bbs, const CallerFields& c) {
    const bool wwiv = bbs == Bbs::wwiv;
    const bool dos = bbs == Bbs::dosStyle;
    const long seconds = c.minutesLeft * 60L;
    // A local caller changes three lines together: 15 becomes "0", 20 becomes "KB" in place of a
    // speed, and 21 becomes "0".
    const std::vector<std::string> lines = {"1",
                                            upper(c.alias),
                                            wwiv ? c.name : upper(c.name),
                                            "",
                                            "46",
                                            "M",
                                            wwiv ? "    100.00" : "100",
                                            "12/22/26",
                                            "80",
                                            "25",
                                            number(c.securityLevel),
                                            "0",
                                            "0",
                                            c.ansi ? "1" : "0",
                                            c.local ? "0" : "1",
                                            wwiv ? "    " + number(seconds) + ".00" : number(seconds),
                                            dos    ? "C:\\BBS\\GFILES\\"
                                            : wwiv ? "/wwiv/gfiles"
                                                   : "/sbbs/node1/",
                                            dos    ? "C:\\BBS\\DATA\\"
                                            : wwiv ? "/wwiv/data"
                                                   : "/sbbs/data/",
                                            "node.log",
                                            c.local ? "KB" : number(c.speed),
                                            c.local ? "0" : "1",
                                            c.bbsName,
                                            c.sysopName,
                                            "35790",
                                            "7",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "8N1"};
    if (!wwiv) return joined(lines, lineEnd(bbs));
    // WWIV goes on for seven lines more, and ends the speed line (20) with CR LF.
    std::vector<std::string> more = lines;
    more.insert(more.end(), {number(c.speed), "0", "N", "N", "N", "0", "0"});
    return joined(more, "\n", {{19, "\r\n"}});
}

// Gives 12 lines, and a thirteenth for ENiGMA. The names of caller and sysop each take two lines,
// and the second is written even when it is empty so that later lines keep their places.
std::string dorinfoDef(Bbs bbs, const CallerFields& c) {
    const bool enigma = bbs == Bbs::enigma;
    // The caller's name in two words: Synchronet and WWIV give the alias as the first.
    std::string first = upper(c.alias);
    std::string last;
    if (enigma || bbs == Bbs::dosStyle) {
        // Only the first blank splits the name: "A B C" gives "A" and "B C". A name without a
        // blank goes whole into the first word and leaves the last one empty.
        const size_t blank = c.name.find(' ');
        first = blank == std::string::npos ? c.name : c.name.substr(0, blank);
        last = blank == std::string::npos ? "" : c.name.substr(blank + 1);
        // ENiGMA keeps the name's own case; dosStyle writes both words in capitals.
        if (!enigma) {
            first = upper(first);
            last = upper(last);
        }
    }
    // The sysop's name is split by the same rule, for every BBS, and its case is never changed.
    const size_t sysopBlank = c.sysopName.find(' ');
    const std::string sysopFirst = sysopBlank == std::string::npos ? c.sysopName : c.sysopName.substr(0, sysopBlank);
    const std::string sysopLast = sysopBlank == std::string::npos ? "" : c.sysopName.substr(sysopBlank + 1);
    // A speed of 38400 becomes "38400 BAUD,N,8,1", or plain "38400" for ENiGMA. A local caller
    // gets "0" in its place below.
    const std::string speed = enigma ? number(c.speed) : number(c.speed) + " BAUD,N,8,1";
    std::vector<std::string> lines = {c.bbsName,
                                      sysopFirst,
                                      sysopLast,
                                      comPort(c, false),
                                      c.local ? "0" : speed,
                                      "0",
                                      first,
                                      last,
                                      c.location,
                                      c.ansi ? (enigma ? "2" : "1") : "0",
                                      number(c.securityLevel),
                                      number(c.minutesLeft)};
    if (enigma) lines.emplace_back("-1");
    return joined(lines, bbs == Bbs::synchronet ? "\n" : "\r\n");  // WWIV's too ends its lines with CR LF
}

}  // namespace

// Tells which formats each BBS produces, and is the condition bytes() checks before it builds
// anything. A new BBS or format needs its answer here as well as its values in the builders.
bool writes(Bbs bbs, DropType type) {
    switch (bbs) {
        case Bbs::synchronet:
        case Bbs::wwiv: return true;
        case Bbs::enigma: return type != DropType::chainTxt;
        case Bbs::dosStyle: return type != DropType::door32Sys;
    }
    // Reached only by a value outside the listed BBSes, which then writes nothing.
    return false;
}

// Does not ask writes(), so bytes() can name a file in its message even when the BBS does not
// produce it.
std::string DropFile::fileName() const {
    std::string name;
    switch (type) {
        case DropType::doorSys: name = "DOOR.SYS"; break;
        case DropType::door32Sys: name = "DOOR32.SYS"; break;
        case DropType::chainTxt: name = "CHAIN.TXT"; break;
        case DropType::dorinfoDef:
            // Only ENiGMA puts the node into the name: node 3 gives DORINFO3.DEF, while the others
            // use DORINFO1.DEF on any node.
            name = bbs == Bbs::enigma && caller.node > 1 ? "DORINFO" + number(caller.node) + ".DEF" : "DORINFO1.DEF";
            break;
    }
    // Lower case comes last so that it covers every name; it matters where file names are
    // case-sensitive.
    return bbs == Bbs::wwiv ? lower(name) : name;
}

// A pairing the BBS does not write is reported and gives an empty string, so writeNode() then
// leaves an empty drop file behind.
std::string DropFile::bytes() const {
    if (!writes(bbs, type)) {
        fail("the BBS of this drop file does not write " + fileName());
        return "";
    }
    switch (type) {
        case DropType::doorSys: return doorSys(bbs, caller);
        case DropType::door32Sys: return door32Sys(bbs, caller);
        case DropType::chainTxt: return chainTxt(bbs, caller);
        case DropType::dorinfoDef: return dorinfoDef(bbs, caller);
    }
    return "";
}

// The name follows the file's format and not the BBS that wrote it: a CHAIN.TXT from Synchronet
// also gives "WWIV". It becomes the first line of the configuration.
std::string DropFile::bbsType() const {
    switch (type) {
        case DropType::doorSys: return "GAP";
        case DropType::door32Sys: return "DOOR32";
        case DropType::chainTxt: return "WWIV";
        case DropType::dorinfoDef: return "RBBS";
    }
    return "";
}

// The order is part of the contract: the configuration first, the drop file last.
std::vector<std::string> Node::args() const { return {configPath, "0", dropPath}; }

// Creates the directories, writes both files and returns their paths. The paths are filled in even
// if a write failed, so a caller learns of trouble only through fail().
Node writeNode(const std::string& directory, const DropFile& drop, const std::vector<std::string>& ownLines,
               const std::vector<std::string>& settings) {
    namespace fs = std::filesystem;
    Node node;
    const std::string nodeDirectory = directory + "/node";
    std::error_code error;
    // The error is not looked at here: without the directory the drop file cannot be opened, and
    // the loop below reports that.
    fs::create_directories(nodeDirectory, error);
    node.dropPath = nodeDirectory + "/" + drop.fileName();
    node.configPath = directory + "/door.cfg";
    std::string config = drop.bbsType() + "\r\n" + nodeDirectory + "/\r\n" + drop.caller.bbsName + "\r\n" +
                         drop.caller.sysopName + "\r\n0\r\n";
    for (const std::string& line : ownLines) config += line + "\r\n";
    for (const std::string& line : settings) config += line + "\r\n";
    // Points at the paths inside node instead of copying them, so both must be set before this.
    // The drop file's bytes are built here, before either file is opened.
    const std::pair<const std::string*, std::string> files[] = {{&node.dropPath, drop.bytes()},
                                                                {&node.configPath, config}};
    for (const auto& file : files) {
        // Binary mode keeps the line ends exactly as built; text mode on Windows would turn each
        // "\n" into "\r\n".
        std::ofstream out(*file.first, std::ios::binary | std::ios::trunc);
        out << file.second;
        // A failed open also leaves the stream in error, so this one test covers it, and the other
        // file is still tried.
        if (!out) fail("could not write " + *file.first);
    }
    return node;
}

}  // namespace langdoor::testing

#pragma once
// <langdoor/testing/drop_file.h>: drop files laid out as a named BBS writes them, with the
// caller's fields set in code, and the configuration of a door that reads one. The
// layouts are those of the real files: Synchronet 3.22a for Linux (LF line ends, upper-case
// names, DOOR.SYS line 10 the alias, DOOR32.SYS comm type 2 with socket handle 14),
// ENiGMA½ (CR LF, DORINFO<node>.DEF for node 2 and up, graphics 2 for ANSI), WWIV 5.9
// for Linux (LF, lower-case names, CHAIN.TXT's seconds left with a fraction and its speed
// line with CR LF, DOOR32.SYS comm type 0 with the caller's socket handle 4 and line 9
// in seconds), and a DOS-style BBS (CR LF, upper-case names and caller's name). In a
// test run the scripted caller stands in for the socket a DOOR32.SYS hands over.
// Nothing here ends the program.
#include <string>
#include <vector>

namespace langdoor::testing {

enum class Bbs { synchronet, enigma, wwiv, dosStyle };
enum class DropType { doorSys, door32Sys, chainTxt, dorinfoDef };

// The caller and the BBS as the drop file states them.
struct CallerFields {
    std::string name = "Ada Caller";  // the real name
    std::string alias = "adacaller";  // the handle
    std::string location = "Springfield";
    int node = 1;
    int securityLevel = 50;
    int minutesLeft = 60;
    bool ansi = true;                  // the caller's graphics: ANSI, or plain text
    long speed = 38400;                // the line's speed as stated
    bool local = false;                // a local logon (COM0, comm type 0) rather than a caller on COM1
    std::string bbsName = "Test BBS";  // DORINFO1.DEF's and CHAIN.TXT's, and configuration line 3
    std::string sysopName = "Test Sysop";
};

// Whether the BBS writes that type: Synchronet all four; ENiGMA½ DOOR.SYS, DOOR32.SYS and
// DORINFO1.DEF; WWIV all four; a DOS-style BBS DOOR.SYS, CHAIN.TXT and DORINFO1.DEF.
bool writes(Bbs bbs, DropType type);

struct DropFile {
    Bbs bbs = Bbs::synchronet;
    DropType type = DropType::doorSys;
    CallerFields caller;

    std::string fileName() const;  // as that BBS names it ("DOOR.SYS", "chain.txt", "DORINFO2.DEF")
    std::string bytes() const;     // the whole file; "" (and a failure) for a type the BBS does not write
    // Configuration line 1 for the type: GAP, DOOR32, WWIV or RBBS.
    std::string bbsType() const;
};

// A node as the BBS has it ready when it starts a door: the drop file in the directory's
// "node" folder, and a configuration file "door.cfg" beside it: the BBS type, the node
// folder, the BBS's name, the sysop's name, 0 (no locked speed), then the door's own
// lines, then NAME=VALUE settings. args() is the command line after the program's name,
// as the Linux BBSes start a door: CONFIG 0 DROPFILE. A file that cannot be written is a
// failure.
struct Node {
    std::string configPath;
    std::string dropPath;
    std::vector<std::string> args() const;
};
Node writeNode(const std::string& directory, const DropFile& drop, const std::vector<std::string>& ownLines = {},
               const std::vector<std::string>& settings = {});

}  // namespace langdoor::testing

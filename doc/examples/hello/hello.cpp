// A whole door on the langdoor kit: it greets the caller by name, takes a key and a
// line, and goes back to the BBS. Build and launch it as the guide, door-kit.md, says.
#include <langdoor/langdoor.h>

#include <string>
#include <string_view>

namespace {

void beforeEnd() {
    langdoor::log("Hello door: " + langdoor::userName() + " leaves");  // every end comes by here
}

void hello() {
    langdoor::onEnd(beforeEnd);
    langdoor::setTitle("Hello door");
    langdoor::clearScreen();
    langdoor::setColour(14, 1);
    langdoor::writeLine("Grüß dich, " + langdoor::userName() + "!");
    langdoor::setColour(7, 0);
    langdoor::writeLine("You have " + std::to_string(langdoor::minutesLeft()) + " minutes left.");
    langdoor::write("Press a key: ");
    const int key = langdoor::getKey();  // a CP437 byte, or a langdoor::Key such as keyF1
    langdoor::writeLine(key < 256 ? "You pressed " + langdoor::fromCp437(std::string(1, char(key))) : "A special key");
    langdoor::write("What is your favourite colour? ");
    const std::string colour = langdoor::getLine(20);
    langdoor::writeLine("");
    langdoor::writeLine(colour.empty() ? "No colour at all." : colour + " it is. Goodbye!");
    langdoor::end(0);  // the BBS takes over again
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--watch") return langdoor::watch(argc > 2 ? argv[2] : nullptr);
    langdoor::run(argc, argv, {"hello"}, hello);
}

"""The guide's section on testing shows the very test the build runs: its code block is
doc/examples/hello/hello_test.cpp byte for byte."""
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def main():
    with open(os.path.join(ROOT, "doc", "door-kit-testing.md"), encoding="utf-8") as f:
        doc = f.read()
    with open(os.path.join(ROOT, "doc", "examples", "hello", "hello_test.cpp"), encoding="utf-8") as f:
        test = f.read()
    start = doc.find("```cpp\n")
    end = doc.find("```\n", start + 7)
    if start < 0 or end < 0:
        print("FAIL: no C++ block in doc/door-kit-testing.md")
        return 1
    if doc[start + 7:end] != test:
        print("FAIL: the guide's test differs from doc/examples/hello/hello_test.cpp")
        return 1
    print("the guide's test is the one the build runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())

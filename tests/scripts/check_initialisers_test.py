#!/usr/bin/env python3
"""Runs scripts/check-initialisers on small trees and checks which declarations it reports."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-initialisers")

# (what the case shows, the source, the names the checker reports in it)
CASES = [
    ("a channel layout left as the stack had it", "void f() { AVChannelLayout in; use(&in); }", ["in"]),
    ("a channel layout with empty braces", "void f() { AVChannelLayout in{}; }", []),
    ("a pointer without a value", "void f() {\n    AVFrame* frame;\n}", ["frame"]),
    ("a pointer set to null", "void f() { AVFrame* frame = nullptr; AVPacket *p = av_packet_alloc(); }", []),
    ("the second of two names", "void f() { DBusMessageIter args{}, inner; }", ["inner"]),
    ("both of two names", "void f() { cairo_matrix_t a, b; }", ["a", "b"]),
    ("an initialiser that holds a comma", "void f() { AVRational r = av_make_q(1, 2), s; }", ["s"]),
    ("an array", "void f() { AVFrame* frames[4]; SDL_Rect rects[2]{}; }", ["frames"]),
    ("a system structure named with struct", "void f() { struct stat st; if (stat(p, &st)) return; }", ["st"]),
    ("a system structure named without struct", "void f() { sockaddr_un address; pollfd fds[1]{}; }",
     ["address"]),
    ("a const pointer", "void f() { const AVCodec* codec; }", ["codec"]),
    ("a member of a class", "class Decoder {\n    AVFrame* _frame;\n    AVPacket* _packet = nullptr;\n};",
     ["_frame"]),
    ("a member after an access specifier", "class A {\npublic:\n    XEvent event;\n};", ["event"]),
    ("a local after a case label", "void f(int k) { switch (k) { case 1: SDL_Event e; break; } }", ["e"]),
    ("a reference member, bound by the constructor", "struct Close { AVFormatContext*& context; };", []),
    ("a parameter", "void f(AVFrame* frame, SDL_Event event);", []),
    ("a function returning a library pointer", "AVFrame* makeFrame();\nAVCodecID codecOf(int tag);", []),
    ("a static, an extern, a typedef", "static AVRational kBase;\nextern AVFrame* gFrame;\n"
     "typedef struct AVFrame AVFrame;\nstruct AVPacket;", []),
    ("direct initialisation", "void f() { AVRational r(av_make_q(1, 2)); }", []),
    ("a use, not a declaration", "void f() { frame = AVFrame(); x = SDL_GetTicks(); SDL_Quit(); }", []),
    ("a scoped name", "void f() { AVFoo::bar; }", []),
    ("a template argument", "std::vector<AVFrame*> frames; std::unique_ptr<AVPacket, D> p;", []),
    ("inside a comment or a string", "// AVFrame* frame;\n/* SDL_Event e; */\nconst char* s = \"XEvent e;\";",
     []),
    ("a class of the file's own named like an X11 type", "class Window { int a = 0; };\nWindow window;", []),
    ("an X11 type of the file without a class of that name", "void f() { Window window; Atom atom = 0; }",
     ["window"]),
    ("a type of our own", "void f() { MVTime time; HXRect r; int n; }", []),
    ("a declaration over several lines", "void f() {\n    DBusMessageIter args{},\n        inner;\n}",
     ["inner"]),
    ("a range for", "void f() { for (AVStream* s : streams) use(s); }", []),
]


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_checker(root, *files):
    return subprocess.run([sys.executable, CHECKER, "--root", root, *files], capture_output=True, text=True)


def reported_names(stdout):
    return [line.split(" is declared")[0].split()[-1] for line in stdout.splitlines()]


class CheckInitialisersTest(unittest.TestCase):
    def test_declarations(self):
        for what, source, names in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                make_tree(root, {"platform/mvkit/case.cpp": source + "\n"})
                result = run_checker(root)
                self.assertEqual(reported_names(result.stdout), names, source)
                self.assertEqual(result.returncode, 1 if names else 0, result.stderr)

    def test_reports_file_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"player/a.cpp": "// one\n\nvoid f()\n{\n    SDL_Event event;\n}\n"})
            result = run_checker(root)
            self.assertEqual(result.stdout, "player/a.cpp:5: SDL_Event event is declared without an initialiser\n")

    def test_skips_c_files_and_build_folders(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {
                "tests/fixtures/plugin.c": "void f(void) { struct stat st; }\n",
                "build-test/generated.cpp": "void f() { AVFrame* frame; }\n",
            })
            result = run_checker(root)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_named_files_only(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"a.cpp": "SDL_Event a;\n", "b.cpp": "SDL_Event b;\n"})
            result = run_checker(root, "b.cpp")
            self.assertEqual(reported_names(result.stdout), ["b"])


if __name__ == "__main__":
    unittest.main()

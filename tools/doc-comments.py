#!/usr/bin/env python3
"""Turns the declaration comments of C++ headers into Doxygen comments, in place.

    tools/doc-comments.py [--check] FILE...

- A block of `//` lines directly above a declaration (no blank line between) at namespace, class
  or enum scope becomes a block of `///` lines.
- A trailing `// text` after a field, enumerator or other one-line declaration becomes `///< text`.
- The file's opening comment block (right after `#pragma once`) becomes a `/// @file` block.
- Comments inside function bodies or initialisers, blocks followed by a blank line, section
  separators (`// ---- Name ----`) and `// clang-format`/`// NOLINT` lines stay as they are.

Running it again changes nothing. With --check nothing is written; the exit status is 1 when a
file would change (its name is printed).
"""

import re
import sys

SEPARATOR = re.compile(r"^\s*//\s*-{3,}.*$")
PLAIN_COMMENT = re.compile(r"^(\s*)//(?![/!])\s?(.*)$")
DOC_COMMENT = re.compile(r"^\s*//[/!]")
ANY_COMMENT = re.compile(r"^\s*//")
TOOL_COMMENT = re.compile(r"^\s*//\s*(clang-format|NOLINT)")
SCOPE_HEAD = re.compile(r"\b(namespace|struct|class|union|enum)\b")
ACCESS = re.compile(r"^\s*(public|protected|private)\s*:\s*$")
# Preprocessor lines that open a declaration (a macro); the rest (#include, #if, …) do not.
DECLARING_DIRECTIVE = re.compile(r"^\s*#\s*define\b")


def split_code_comment(line, state):
    """Returns (code, comment, column) of one line: comment is the text from the first `//`
    outside any string (None when there is none) and column where it starts; code has string
    contents blanked. `state` carries an open block comment across lines ({'block': bool})."""
    code = []
    i = 0
    n = len(line)
    while i < n:
        if state["block"]:
            end = line.find("*/", i)
            if end < 0:
                return "".join(code), None, -1
            state["block"] = False
            i = end + 2
            code.append(" ")
            continue
        c = line[i]
        if c == "/" and i + 1 < n and line[i + 1] == "/":
            return "".join(code), line[i:], i
        if c == "/" and i + 1 < n and line[i + 1] == "*":
            state["block"] = True
            i += 2
            continue
        if c in "\"'":
            # A raw string would need more; the headers have none.
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            code.append(c + c)  # keep a placeholder, drop the contents (braces in strings)
            i = j + 1
            continue
        code.append(c)
        i += 1
    return "".join(code), None, -1


class Scopes:
    """Tracks whether a position is at declaration scope (namespace, class, enum) or inside a
    function body or initialiser, from the braces and the statement heads before them."""

    def __init__(self):
        self.stack = []  # True: declaration scope; False: a body
        self.head = ""  # code since the last ';', '{' or '}'
        self.parens = 0

    def at_declaration_scope(self):
        return all(self.stack)

    def in_enum(self):
        return bool(self.stack) and self.stack[-1] == "enum"

    def feed(self, code):
        if code.lstrip().startswith("#"):
            return
        if ACCESS.match(code):
            self.head = ""
            return
        for c in code:
            if c == "(":
                self.parens += 1
            elif c == ")":
                self.parens = max(0, self.parens - 1)
            if c == "{":
                match = SCOPE_HEAD.search(self.head)
                declaring = bool(match) and "(" not in self.head and "=" not in self.head
                if declaring and match.group(1) == "enum":
                    self.stack.append("enum")
                else:
                    self.stack.append(declaring)
                self.head = ""
            elif c == "}":
                if self.stack:
                    self.stack.pop()
                self.head = ""
            elif c == ";":
                self.head = ""
            else:
                self.head += c
        self.head += " "


def is_declaration_start(code):
    stripped = code.strip()
    if not stripped:
        return False
    if stripped.startswith("}"):
        return False
    if ACCESS.match(code):
        return False
    if stripped.startswith("#"):
        return bool(DECLARING_DIRECTIVE.match(code))
    return True


def convert(text):
    lines = text.split("\n")
    out = list(lines)
    state = {"block": False}
    scopes = Scopes()
    parsed = [None] * len(lines)
    scope_before = [None] * len(lines)  # (at declaration scope, in enum, parens) before the line
    parens_after = [0] * len(lines)
    for k, line in enumerate(lines):
        scope_before[k] = (scopes.at_declaration_scope(), scopes.in_enum(), scopes.parens)
        code, comment, column = split_code_comment(line, state)
        parsed[k] = (code, comment, column)
        scopes.feed(code)
        parens_after[k] = scopes.parens

    def comment_only(k):
        code, comment, _ = parsed[k]
        return comment is not None and not code.strip()

    # The opening comment block after `#pragma once` describes the file.
    file_block = range(0)
    k = 0
    while k < len(lines) and not lines[k].strip():
        k += 1
    if k < len(lines) and lines[k].strip() == "#pragma once":
        k += 1
        while k < len(lines) and not lines[k].strip():
            k += 1
        start = k
        while k < len(lines) and comment_only(k) and not SEPARATOR.match(lines[k]):
            k += 1
        block = range(start, k)
        if len(block) and not any(DOC_COMMENT.match(lines[j]) for j in block) \
                and not any(TOOL_COMMENT.match(lines[j]) for j in block):
            first = PLAIN_COMMENT.match(lines[start])
            indent = first.group(1)
            converted = []
            for j in block:
                m = PLAIN_COMMENT.match(lines[j])
                converted.append(f"{m.group(1)}///" + (f" {m.group(2)}" if m.group(2) else ""))
            out[start] = f"{indent}/// @file\n{indent}///\n" + converted[0]
            file_block = block
            for offset, j in enumerate(list(block)[1:], start=1):
                out[j] = converted[offset]

    # Blocks directly above a declaration.
    k = 0
    while k < len(lines):
        if not comment_only(k) or SEPARATOR.match(lines[k]):
            k += 1
            continue
        start = k
        while k < len(lines) and comment_only(k) and not SEPARATOR.match(lines[k]):
            k += 1
        block = list(range(start, k))
        if k >= len(lines) or not scope_before[start][0] or scope_before[start][2]:
            continue
        if not is_declaration_start(parsed[k][0]):
            continue
        if any(TOOL_COMMENT.match(lines[j]) for j in block) or start in file_block:
            continue
        for j in block:
            m = PLAIN_COMMENT.match(lines[j])
            if m:  # lines already `///` stay as they are
                out[j] = f"{m.group(1)}///" + (f" {m.group(2)}" if m.group(2) else "")

    # Trailing comments after a one-line declaration at declaration scope.
    for k, (code, comment, column) in enumerate(parsed):
        if comment is None or not code.strip():
            continue
        at_decl, in_enum, parens = scope_before[k]
        # Not inside or at the start of a parameter list, and not on a line that opens or closes
        # a scope.
        if not at_decl or parens or parens_after[k] or "{" in code or "}" in code:
            continue
        ends = code.rstrip()
        if not (ends.endswith(";") or ends.endswith(",") or in_enum):
            continue
        if comment.startswith("///") or comment.startswith("//!"):
            continue
        if TOOL_COMMENT.match(comment):
            continue
        text = comment[2:].lstrip()
        out[k] = lines[k][:column] + "///< " + text
    return "\n".join(out)


def main(argv):
    check = False
    files = []
    for arg in argv[1:]:
        if arg == "--check":
            check = True
        else:
            files.append(arg)
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    changed = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        result = convert(text)
        if result != text:
            changed += 1
            if check:
                print(path)
            else:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(result)
    return 1 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Turns the string table (app/l10n/strings/) into the C++ of the message catalogue.

The table is one key list (keys.tsv: key, kind, argument kinds, fixed rule, area, note)
and one file per language (<code>.tsv: key, text). Texts escape a line break as \\n,
a tab as \\t, a backslash as \\\\ and any character as \\uXXXX; messages mark their
arguments as {1}, {2} and {3}. A message whose first argument is a `count` holds one form
per plural category of its language (PLURAL_FORMS), separated by "|"; the count picks one.

Commands:
  generate STRINGS_DIR OUT_DIR   check the table, then write the catalogue's C++ into OUT_DIR
                                 (files are rewritten only when their content changes)
  check STRINGS_DIR              check the table only
  kit STRINGS_DIR KIT_FILE       write the translators' kit (key, kind, args, area, English,
                                 Turkish, note)

Any fault in the table stops with "l10n: <file>:<line>: <what>" and exit status 1, so a
build that runs `generate` fails on it.
"""

import os
import re
import sys

# Column order of the catalogue: every table in the generated code is indexed this way.
LANGUAGES = ["ar", "de", "en", "es", "fr", "it", "pl", "pt", "ru", "tr"]
CLASS_SUFFIX = {code: code[0].upper() + code[1:] for code in LANGUAGES}

# 744 texts of the interface and 5 of the start-up error pages.
EXPECTED_KEYS = 753
EXPECTED_MESSAGES = 78
EXPECTED_TURKISH_ONLY = 37
EXPECTED_SAME_EVERYWHERE = 3
EXPECTED_COUNT_MESSAGES = 4

ARG_KINDS = ("integer", "text", "value", "count")

# The plural categories a whole number can fall in, per language, in the order a count
# message lists its forms. The "many" form French, Spanish, Italian and Portuguese use for
# exact millions is left out: such counts read with their "other" form.
PLURAL_FORMS = {
    "ar": ("zero", "one", "two", "few", "many", "other"),
    "de": ("one", "other"),
    "en": ("one", "other"),
    "es": ("one", "other"),
    "fr": ("one", "other"),
    "it": ("one", "other"),
    "pl": ("one", "few", "many"),
    "pt": ("one", "other"),
    "ru": ("one", "few", "many"),
    "tr": ("one", "other"),
}
FORM_SEPARATOR = "|"
FIXED_RULES = ("", "tr-only", "same")

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires",
    "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
    "xor", "xor_eq",
    # Qt's keyword macros and the members every QObject already has.
    "signals", "slots", "emit", "foreach", "forever", "tr", "parent", "children", "event",
    "objectName", "deleteLater", "destroyed", "connect", "disconnect", "sender", "thread",
    "property", "setProperty", "metaObject", "inherits", "languageChanged",
}

PLACEHOLDER = re.compile(r"\{(\d+)\}")
KEY_NAME = re.compile(r"^[a-z][A-Za-z0-9]*$")


class TableError(Exception):
    pass


def fail(path, line, what):
    raise TableError(f"l10n: {path}:{line}: {what}")


def unescape(text, path, line):
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch != "\\":
            out.append(ch)
            i += 1
            continue
        nxt = text[i + 1] if i + 1 < len(text) else ""
        if nxt == "n":
            out.append("\n")
            i += 2
        elif nxt == "t":
            out.append("\t")
            i += 2
        elif nxt == "\\":
            out.append("\\")
            i += 2
        elif nxt == "u" and re.fullmatch(r"[0-9A-Fa-f]{4}", text[i + 2:i + 6] or ""):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            fail(path, line, f"unknown escape '\\{nxt}' (use \\n, \\t, \\\\ or \\uXXXX)")
    return "".join(out)


def escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ch in "\u200e\u200f\u00a0\u202f\u2009":
            # Invisible characters stay visible to the translator.
            out.append(f"\\u{ord(ch):04X}")
        else:
            out.append(ch)
    return "".join(out)


def data_lines(path):
    """Yields (line number, fields) for the rows of a tab-separated file; '#' lines are comments."""
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, start=1):
            line = raw.rstrip("\n").rstrip("\r")
            if not line.strip() or line.startswith("#"):
                continue
            yield number, line.split("\t")


class Key:
    def __init__(self, name, kind, args, fixed, area, note):
        self.name = name
        self.kind = kind
        self.args = args
        self.fixed = fixed
        self.area = area
        self.note = note

    @property
    def counted(self):
        return bool(self.args) and self.args[0] == "count"

    @property
    def cpp_name(self):
        return self.name + "_" if self.name in CPP_KEYWORDS else self.name


def read_keys(strings_dir):
    path = os.path.join(strings_dir, "keys.tsv")
    keys = []
    seen = {}
    header_seen = False
    for number, fields in data_lines(path):
        if not header_seen:
            if fields[:3] != ["key", "kind", "args"]:
                fail(path, number, "the first row must be the header 'key, kind, args, fixed, area, note'")
            header_seen = True
            continue
        if len(fields) != 6:
            fail(path, number, f"expected 6 columns, found {len(fields)}")
        name, kind, args_text, fixed, area, note = fields
        if not KEY_NAME.match(name):
            fail(path, number, f"key '{name}' is not lower camel case")
        if name in seen:
            fail(path, number, f"key '{name}' is listed twice (first on line {seen[name]})")
        seen[name] = number
        args = [a for a in args_text.split(",") if a] if args_text else []
        for a in args:
            if a not in ARG_KINDS:
                fail(path, number, f"key '{name}': unknown argument kind '{a}'")
        if kind == "plain" and args:
            fail(path, number, f"plain key '{name}' cannot take arguments")
        if kind == "message" and not 1 <= len(args) <= 3:
            fail(path, number, f"message key '{name}' needs one to three arguments")
        if "count" in args[1:]:
            fail(path, number, f"key '{name}': a count can only be the first argument")
        if kind not in ("plain", "message"):
            fail(path, number, f"key '{name}': kind must be 'plain' or 'message'")
        if fixed not in FIXED_RULES:
            fail(path, number, f"key '{name}': fixed must be empty, 'tr-only' or 'same'")
        keys.append(Key(name, kind, args, fixed, area, note))
    counts = (
        ("keys", len(keys), EXPECTED_KEYS),
        ("message keys", sum(k.kind == "message" for k in keys), EXPECTED_MESSAGES),
        ("Turkish-only keys", sum(k.fixed == "tr-only" for k in keys), EXPECTED_TURKISH_ONLY),
        ("keys with one text everywhere", sum(k.fixed == "same" for k in keys), EXPECTED_SAME_EVERYWHERE),
        ("count messages", sum(k.counted for k in keys), EXPECTED_COUNT_MESSAGES),
    )
    for what, found, expected in counts:
        if found != expected:
            fail(path, 0, f"the table has {found} {what}, expected {expected}")
    return keys


def read_language(strings_dir, code, keys):
    path = os.path.join(strings_dir, f"{code}.tsv")
    by_name = {k.name: k for k in keys}
    texts = {}
    lines = {}
    for number, fields in data_lines(path):
        if len(fields) != 2:
            fail(path, number, f"expected 'key<TAB>text', found {len(fields)} columns")
        name, raw = fields
        if name not in by_name:
            fail(path, number, f"unknown key '{name}'")
        if name in texts:
            fail(path, number, f"key '{name}' appears twice (first on line {lines[name]})")
        text = unescape(raw, path, number)
        if not text.strip():
            fail(path, number, f"key '{name}' has an empty text")
        key = by_name[name]
        for match in PLACEHOLDER.finditer(text):
            position = int(match.group(1))
            if key.kind == "plain":
                fail(path, number, f"plain key '{name}' uses the placeholder {{{position}}}")
            if not 1 <= position <= len(key.args):
                fail(path, number, f"message '{name}' takes {len(key.args)} argument(s) but uses {{{position}}}")
        if key.counted:
            forms = text.split(FORM_SEPARATOR)
            wanted = PLURAL_FORMS[code]
            if len(forms) != len(wanted):
                fail(path, number, f"count message '{name}' needs {len(wanted)} forms separated by "
                                   f"'{FORM_SEPARATOR}' ({', '.join(wanted)}), found {len(forms)}")
            if any(not form.strip() for form in forms):
                fail(path, number, f"count message '{name}' has an empty form")
        texts[name] = text
        lines[name] = number
    missing = [k.name for k in keys if k.name not in texts]
    if missing:
        shown = ", ".join(missing[:10]) + (" …" if len(missing) > 10 else "")
        fail(path, 0, f"{len(missing)} key(s) missing: {shown}")
    return texts, lines


def read_table(strings_dir):
    keys = read_keys(strings_dir)
    table = {}
    lines = {}
    for code in LANGUAGES:
        table[code], lines[code] = read_language(strings_dir, code, keys)
    english = table["en"]
    for key in keys:
        if not key.fixed:
            continue
        for code in LANGUAGES:
            if key.fixed == "tr-only" and code == "tr":
                continue
            if table[code][key.name] != english[key.name]:
                rule = "keeps the English text" if key.fixed == "tr-only" else "has one text in every language"
                path = os.path.join(strings_dir, f"{code}.tsv")
                fail(path, lines[code][key.name], f"key '{key.name}' {rule}: {english[key.name]!r}")
    return keys, table


# --- C++ output -------------------------------------------------------------------------

def cpp_literal_parts(text):
    """The pieces of a u"" literal for a text; arguments become the control characters 1 to 3."""
    parts = []
    pos = 0
    for match in PLACEHOLDER.finditer(text):
        parts.append(("text", text[pos:match.start()]))
        parts.append(("arg", int(match.group(1))))
        pos = match.end()
    parts.append(("text", text[pos:]))
    out = []
    for kind, value in parts:
        if kind == "arg":
            out.append(f'u"\\x0{value}"')
            continue
        if not value:
            continue
        buf = []
        for ch in value:
            if ch == "\\":
                buf.append("\\\\")
            elif ch == '"':
                buf.append('\\"')
            elif ch == "\n":
                buf.append("\\n")
            elif ch == "\t":
                buf.append("\\t")
            elif ch == "?":
                buf.append("\\?")  # no trigraphs
            elif ord(ch) < 0x20:
                raise TableError(f"l10n: control character U+{ord(ch):04X} in {text!r}")
            else:
                buf.append(ch)
        out.append('u"' + "".join(buf) + '"')
    return out


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def cpp_params(key):
    types = {"integer": "qint64", "count": "qint64", "text": "const QString &", "value": "const QVariant &"}
    return ", ".join(f"{types[kind]}a{i + 1}" if types[kind].endswith("&") else f"{types[kind]} a{i + 1}"
                     for i, kind in enumerate(key.args))


def cpp_arg_texts(key):
    conv = {"integer": "QString::number(a{})", "count": "QString::number(a{})", "text": "a{}", "value": "a{}.toString()"}
    return ", ".join(conv[kind].format(i + 1) for i, kind in enumerate(key.args))


GENERATED_NOTE = "// Generated by tools/l10n_gen.py from app/l10n/strings/; do not edit.\n"


def render_header(keys):
    out = [GENERATED_NOTE, "#pragma once\n\n#include <QtCore/QString>\n\nclass QVariant;\n\n"]
    out.append(
        "// The message catalogue: one member per key of the string table, answering in the\n"
        "// language of the instance. Instances are stateless views on static tables.\n"
        "class AppLocalizations\n{\npublic:\n"
        "    virtual ~AppLocalizations() = default;\n\n"
        "    // The language code of this instance (\"ar\", \"de\", ... \"tr\").\n"
        "    QString languageCode() const;\n\n")
    for key in keys:
        if key.kind == "plain":
            out.append(f"    QString {key.cpp_name}() const;\n")
        else:
            out.append(f"    QString {key.cpp_name}({cpp_params(key)}) const;\n")
    out.append(
        "\nprotected:\n    explicit AppLocalizations(int language) : m_language(language) {}\n\n"
        "private:\n    int m_language;\n};\n\n")
    for index, code in enumerate(LANGUAGES):
        name = "AppLocalizations" + CLASS_SUFFIX[code]
        out.append(f"class {name} final : public AppLocalizations\n{{\npublic:\n"
                   f"    {name}() : AppLocalizations({index}) {{}}\n}};\n\n")
    return "".join(out)


def render_source(keys, table):
    out = [GENERATED_NOTE,
           '#include "app_localizations.h"\n#include "l10n/string_catalogue.h"\n\n'
           "#include <QtCore/QVariant>\n\n"]
    # One pool of distinct texts; each language's table points into it.
    pool_index = {}
    pool_parts = []
    offset = 0
    spans = {code: [] for code in LANGUAGES}
    for key in keys:
        for code in LANGUAGES:
            text = table[code][key.name]
            stored = PLACEHOLDER.sub(lambda m: chr(int(m.group(1))), text)
            if stored not in pool_index:
                pool_index[stored] = (offset, utf16_length(stored))
                pool_parts.append((key.name, code, text))
                offset += utf16_length(stored)
            spans[code].append(pool_index[stored])
    out.append("namespace StringCatalogue::Data {\n\n")
    out.append(f"const int keyCount = {len(keys)};\n\n")
    out.append("const char16_t pool[] =\n")
    for name, code, text in pool_parts:
        out.append("    " + " ".join(cpp_literal_parts(text)) + f"  // {name} {code}\n")
    out.append("    ;\n\n")
    out.append("// Language by language, key by key: where the text sits in the pool.\n")
    out.append("const TextSpan spans[] = {\n")
    for code in LANGUAGES:
        row = ", ".join(f"{{{o}, {n}}}" for o, n in spans[code])
        out.append(f"    // {code}\n    {row},\n")
    out.append("};\n\n")
    kind_codes = {"integer": "i", "text": "t", "value": "v", "count": "c"}
    out.append("const KeyInfo keys[] = {\n")
    for key in keys:
        kinds = "".join(kind_codes[a] for a in key.args)
        out.append(f'    {{"{key.name}", "{kinds}"}},\n')
    out.append("};\n\n} // namespace StringCatalogue::Data\n\n")
    out.append("QString AppLocalizations::languageCode() const\n{\n"
               "    return StringCatalogue::languageCode(m_language);\n}\n\n")
    for index, key in enumerate(keys):
        if key.kind == "plain":
            out.append(f"QString AppLocalizations::{key.cpp_name}() const "
                       f"{{ return StringCatalogue::text(m_language, {index}); }}\n")
        elif key.counted:
            out.append(f"QString AppLocalizations::{key.cpp_name}({cpp_params(key)}) const\n"
                       f"{{ return StringCatalogue::formatCount(m_language, {index}, a1, {{{cpp_arg_texts(key)}}}); }}\n")
        else:
            out.append(f"QString AppLocalizations::{key.cpp_name}({cpp_params(key)}) const\n"
                       f"{{ return StringCatalogue::format(m_language, {index}, {{{cpp_arg_texts(key)}}}); }}\n")
    return "".join(out)


def qml_params(key):
    types = {"integer": "qint64", "count": "qint64", "text": "const QString &", "value": "const QVariant &"}
    return ", ".join(f"{types[kind]}{'' if types[kind].endswith('&') else ' '}a{i + 1}"
                     for i, kind in enumerate(key.args))


def render_qml_header(keys):
    out = [GENERATED_NOTE,
           "#pragma once\n\n#include <QtCore/QObject>\n#include <QtCore/QString>\n"
           "#include <QtCore/QVariant>\n#include <QtQml/qqmlregistration.h>\n\n"
           "// The catalogue as QML sees it: a property per plain key and a method per message,\n"
           "// all answering in the effective language. `languageChanged` is the one notify\n"
           "// signal of every property, so bindings re-evaluate when the language changes.\n"
           "class LocalizedStrings : public QObject\n{\n    Q_OBJECT\n"
           "    QML_ELEMENT\n    QML_UNCREATABLE(\"Read it as L10n.tr\")\n"]
    for key in keys:
        if key.kind == "plain":
            out.append(f"    Q_PROPERTY(QString {key.name} READ {key.cpp_name} NOTIFY languageChanged FINAL)\n")
    out.append("\npublic:\n    explicit LocalizedStrings(QObject *parent = nullptr);\n\n")
    for key in keys:
        if key.kind == "plain":
            out.append(f"    QString {key.cpp_name}() const;\n")
    out.append("\n")
    for key in keys:
        if key.kind == "message":
            if key.cpp_name != key.name:
                raise TableError(f"l10n: message key '{key.name}' is not a usable method name")
            out.append(f"    Q_INVOKABLE QString {key.name}({qml_params(key)}) const;\n")
    out.append("\nsignals:\n    void languageChanged();\n};\n")
    return "".join(out)


def render_qml_source(keys):
    out = [GENERATED_NOTE,
           '#include "localized_strings.h"\n\n#include "l10n/app_localizations.h"\n#include "l10n/l10n.h"\n\n'
           "LocalizedStrings::LocalizedStrings(QObject *parent) : QObject(parent) {}\n\n"]
    for key in keys:
        if key.kind == "plain":
            out.append(f"QString LocalizedStrings::{key.cpp_name}() const {{ return l10n().{key.cpp_name}(); }}\n")
    for key in keys:
        if key.kind == "message":
            names = ", ".join(f"a{i + 1}" for i in range(len(key.args)))
            out.append(f"QString LocalizedStrings::{key.name}({qml_params(key)}) const "
                       f"{{ return l10n().{key.name}({names}); }}\n")
    return "".join(out)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)


def generate(strings_dir, out_dir):
    keys, table = read_table(strings_dir)
    target = os.path.join(out_dir, "l10n")
    os.makedirs(target, exist_ok=True)
    write_if_changed(os.path.join(target, "app_localizations.h"), render_header(keys))
    write_if_changed(os.path.join(target, "app_localizations_data.cpp"), render_source(keys, table))
    write_if_changed(os.path.join(target, "localized_strings.h"), render_qml_header(keys))
    write_if_changed(os.path.join(target, "localized_strings.cpp"), render_qml_source(keys))


def render_kit(keys, table):
    lines = ["key\tkind\targs\tarea\tEnglish\tTurkish\tnote\n"]
    for key in keys:
        note = key.note
        if key.fixed == "tr-only":
            note = "Keep the English text in every language except Turkish. " + note
        elif key.fixed == "same":
            note = "Same text in every language. " + note
        lines.append("\t".join([key.name, key.kind, ",".join(key.args), key.area,
                                escape(table["en"][key.name]), escape(table["tr"][key.name]),
                                note.strip()]) + "\n")
    return "".join(lines)


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "generate":
            generate(argv[2], argv[3])
        elif len(argv) == 3 and argv[1] == "check":
            read_table(argv[2])
        elif len(argv) == 4 and argv[1] == "kit":
            keys, table = read_table(argv[2])
            write_if_changed(argv[3], render_kit(keys, table))
        else:
            sys.stderr.write(__doc__)
            return 2
    except TableError as error:
        sys.stderr.write(f"{error}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

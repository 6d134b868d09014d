#include "do-vad/mib_telegraf.hpp"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "cv-core/json.hpp"
#include "cv-core/text.hpp"

namespace do_vad::mib {

namespace {

// Objects Telegraf cannot read: they exist only to index a row or to ride in a notification.
bool is_pollable(const MibObject& o) {
    return !o.access || (*o.access != "not-accessible" && *o.access != "accessible-for-notify");
}

std::string_view first_word(std::string_view syntax) {
    return syntax.substr(0, syntax.find_first_of(" ("));
}

const MibObject* first_table_containing(const MibParse& parse, const MibObject& inner) {
    for (const MibObject& o : parse.objects) {
        if (o.kind == MibKind::Table && is_selected(inner.oid, o.oid)) return &o;
    }
    return nullptr;
}

// MIB texts are copied into a one-line TOML comment. A quoted UNITS or
// SYNTAX text may span lines, and TOML allows no control character but the
// tab in a comment, so each line break (CR LF counting as one) and each
// other control character becomes a single space; the white space around
// it stays as the MIB wrote it.
void append_comment_text(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
            i += c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            out += ' ';  // U+0080 to U+009F, NEL among them
            i += 2;
        } else if (s.substr(i, 3) == "\u2028" || s.substr(i, 3) == "\u2029") {
            out += ' ';  // line and paragraph separators
            i += 3;
        } else {
            out += s[i];
            ++i;
        }
    }
}

}  // namespace

// A JSON string literal is a TOML basic string except for DEL, which TOML
// forbids raw; an instance key given on the command line can carry one.
std::string quote(std::string_view s) {
    std::string out = cv_core::json::quoted(s);
    for (std::size_t at = out.find('\x7f'); at != std::string::npos; at = out.find('\x7f', at)) {
        out.replace(at, 1, "\\u007f");
    }
    return out;
}

void field_lines(std::string& out, std::string_view header, const MibObject& object, bool scalar, bool tag) {
    out += cv_core::text::fill("{}\nname = {}\noid = {}\n",
                               {header, quote(object.name), quote(scalar ? object.oid + ".0" : object.oid)});
    if (object.syntax) {
        const std::string_view word = first_word(*object.syntax);
        if (tag && (word == "DisplayString" || word == "SnmpAdminString")) out += "is_tag = true\n";
        if (word == "IpAddress") out += "conversion = \"ipaddr\"\n";
        if (word == "MacAddress" || word == "PhysAddress") out += "conversion = \"hwaddr\"\n";
    }
    const bool has_syntax = object.syntax && !object.syntax->empty();
    if (has_syntax || object.units) {
        out += "# ";
        if (has_syntax) append_comment_text(out, *object.syntax);
        if (has_syntax && object.units) out += "; ";
        if (object.units) {
            out += "units: ";
            append_comment_text(out, *object.units);
        }
        out += '\n';
    }
    out += '\n';
}

std::string telegraf_options(const MibParse& parse, std::span<const std::string> names, std::string_view instance) {
    std::unordered_map<std::string_view, const MibObject*> by_name;
    for (const MibObject& o : parse.objects) by_name[o.name] = &o;
    std::vector<std::string> unknown;
    for (const std::string& n : names) {
        if (!by_name.contains(n)) unknown.push_back(n);
    }
    if (!unknown.empty()) throw UnknownObjects(std::move(unknown));

    std::vector<const MibObject*> scalars;
    // Table name to the columns chosen; an empty set stands for every column.
    std::map<std::string, std::set<std::string>> tables;
    for (const std::string& n : names) {
        const MibObject& obj = *by_name.at(n);
        switch (obj.kind) {
            case MibKind::Node:
                for (const MibObject& o : parse.objects) {
                    if (!is_selected(o.oid, obj.oid)) continue;
                    if (o.kind == MibKind::Table) tables[o.name].clear();
                    if (o.kind == MibKind::Scalar && is_pollable(o)) scalars.push_back(&o);
                }
                break;
            case MibKind::Scalar:
                scalars.push_back(&obj);
                break;
            case MibKind::Table:
                tables[obj.name].clear();
                break;
            case MibKind::Row:
                if (const MibObject* t = first_table_containing(parse, obj)) tables[t->name].clear();
                break;
            case MibKind::Column:
                if (const MibObject* t = first_table_containing(parse, obj)) tables[t->name].insert(obj.name);
                break;
            case MibKind::Notification:
            case MibKind::Conformance:
                break;
        }
    }

    const std::string q = quote(instance);
    std::string out;
    std::unordered_set<std::string_view> seen;
    const std::string field_header = cv_core::text::fill("[[spec.instances.{}.options.field]]", {q});
    for (const MibObject* s : scalars) {
        if (!seen.insert(s->name).second) continue;
        field_lines(out, field_header, *s, true, false);
    }
    const std::string column_header = cv_core::text::fill("[[spec.instances.{}.options.table.field]]", {q});
    for (const auto& [table_name, columns] : tables) {
        const MibObject& table = *by_name.at(table_name);
        out += cv_core::text::fill("[[spec.instances.{}.options.table]]\nname = {}\noid = {}\nindex_as_tag = true\n\n",
                                   {q, quote(table.name), quote(table.oid)});
        for (const MibObject& o : parse.objects) {
            if (o.kind != MibKind::Column || !is_selected(o.oid, table.oid) || !is_pollable(o)) continue;
            if (!columns.empty() && !columns.contains(o.name)) continue;
            field_lines(out, column_header, o, false, true);
        }
    }
    return out;
}

}  // namespace do_vad::mib

// Mental Modeler's model file (mmp): an XML document whose root element is
// mentalmodeler, holding concepts/concept elements, each with its id, name,
// x, y and its relationships/relationship elements (the target concept's
// id and the influence).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "csv.h"
#include "forms.h"
#include "frame.h"
#include "text.h"
#include "utf8.h"

namespace {

/* The circle the writer lays the concepts out on: its centre is at
 * (margin + radius, margin + radius), its radius grows with the number of
 * concepts so that neighbours stand about spacing apart, but never below
 * minradius. */
const double margin = 100;
const double spacing = 120;
const double minradius = 200;

/* The influence codes of Mental Modeler's qualitative scale. */
const struct {
  const char* code;
  float value;
} codes[] = {
    {"H+", 1.0f},  {"M+", 0.62f},  {"L+", 0.25f},
    {"H-", -1.0f}, {"M-", -0.62f}, {"L-", -0.25f},
};

/* XML's white space, which may stand around a field's text (a value on a
 * line of its own): wider than the blanks trimblanks() takes from names. */
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) b++;
  while (e > b && space(s[e - 1])) e--;
  return s.substr(b, e - b);
}

/* The element children of node whose name is name, in any letter case. */
std::vector<pugi::xml_node> kids(pugi::xml_node node, const char* name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node k : node.children())
    if (k.type() == pugi::node_element && samename(k.name(), name))
      out.push_back(k);
  return out;
}

/* The text of every text and CDATA child of node, joined. */
std::string textof(pugi::xml_node node) {
  std::string s;
  for (pugi::xml_node k : node.children())
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata)
      s += k.value();
  return s;
}

/* A field of an element: the text of its first child element of that name,
 * or else its attribute of that name, trimmed; false when it has neither. */
bool field(pugi::xml_node node, const char* name, std::string* out) {
  std::vector<pugi::xml_node> k = kids(node, name);
  if (!k.empty()) {
    *out = trimmed(textof(k[0]));
    return true;
  }
  for (pugi::xml_attribute a : node.attributes())
    if (samename(a.name(), name)) {
      *out = trimmed(a.value());
      return true;
    }
  return false;
}

/* Where a field of node stands: its child element of that name, or node
 * itself (for an attribute or a missing field), for the line of a message. */
pugi::xml_node fieldat(pugi::xml_node node, const char* name) {
  std::vector<pugi::xml_node> k = kids(node, name);
  return k.empty() ? node : k[0];
}

/* The document being read: its path and bytes, for the messages. */
struct source {
  const char* path;
  std::string bytes;
  bool utf8;  // offsets in the parsed document are offsets in bytes

  long lineat(ptrdiff_t offset) const {
    if (!utf8 || offset < 0 || (size_t)offset > bytes.size()) return 0;
    long line = 1;
    for (ptrdiff_t i = 0; i < offset; i++)
      if (bytes[(size_t)i] == '\n') line++;
    return line;
  }

  [[noreturn]] void refuse(pugi::xml_node at, const std::string& what,
                           int status = st_baddata) const {
    long line = at ? lineat(at.offset_debug()) : 0;
    if (line > 0)
      std::fprintf(stderr, "%s, line %ld: %s\n", path, line, what.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", path, what.c_str());
    leave(status);
  }
};

struct concept {
  pugi::xml_node node;
  pugi::xml_node at;  // its name, for messages about it
  std::string id;
  std::string name;
  int number = 0;
};

}  // namespace

/* The model document of src's bytes, parsed; its root element is
 * mentalmodeler, or the file is refused. */
static pugi::xml_node parsemodel(source* src, pugi::xml_document* doc) {
  const char* path = src->path;
  pugi::xml_parse_result r =
      doc->load_buffer(src->bytes.data(), src->bytes.size(),
                       pugi::parse_default, pugi::encoding_auto);
  src->utf8 = r.encoding == pugi::encoding_utf8;
  if (r.status == pugi::status_no_document_element) {
    std::fprintf(stderr, "%s: not an XML document (no element in it)\n", path);
    leave(st_baddata);
  }
  if (!r) {
    long line = src->lineat(r.offset);
    std::string what = std::string("XML does not parse: ") + r.description();
    if (line > 0)
      std::fprintf(stderr, "%s, line %ld: %s\n", path, line, what.c_str());
    else
      std::fprintf(stderr, "%s: %s (at byte %ld)\n", path, what.c_str(),
                   (long)r.offset);
    leave(st_baddata);
  }
  pugi::xml_node root = doc->document_element();
  if (!root || !samename(root.name(), "mentalmodeler"))
    src->refuse(root, std::string("the root element is <") +
                          showtext(root.name()) + ">, not <mentalmodeler>");
  return root;
}

/* The concepts of the model in file order, and where each id stands in
 * that order. */
static std::vector<concept> modelconcepts(const source& src,
                                          pugi::xml_node root,
                                          std::map<std::string, size_t>* byid) {
  std::vector<concept> cs;
  for (pugi::xml_node group : kids(root, "concepts"))
    for (pugi::xml_node node : kids(group, "concept")) {
      concept c;
      c.node = node;
      if (!field(node, "id", &c.id) || c.id.empty())
        src.refuse(node, "a concept without an id");
      if (byid->count(c.id))
        src.refuse(node, "concept id \"" + showtext(c.id) + "\" twice");
      field(node, "name", &c.name);
      c.at = fieldat(node, "name");
      (*byid)[c.id] = cs.size();
      cs.push_back(c);
      if ((long)cs.size() > Maxc)
        src.refuse(node, "more than " + std::to_string(Maxc) + " concepts");
    }
  if (cs.size() < 2)
    src.refuse(root, "a map needs 2 to " + std::to_string(Maxc) +
                         " concepts, the file has " +
                         std::to_string(cs.size()));
  return cs;
}

/* Gives every concept of cs its number. */
static void numberconcepts(const source& src, std::vector<concept>& cs,
                           labelling* labels) {
  const char* path = src.path;
  /* Concept numbers: a name that is a whole number is that number; with a
   * concept file or -W, any other name is looked up (or given its number)
   * there; without either, the other concepts take the smallest numbers
   * still free, in file order. */
  std::set<int> taken;
  bool invented = false;
  for (concept& c : cs) {
    int v;
    if (wholenumber(c.name, &v)) {
      if (v < 1 || v > Maxc)
        src.refuse(c.at,
                   "concept number " + showtext(c.name) + " is not in 1.." +
                       std::to_string(Maxc),
                   st_badnode);
      c.number = v;
      if (labels) labels->wholes.insert(v);
    } else if (labels) {
      if (c.name.empty())
        src.refuse(c.at, "concept id \"" + showtext(c.id) + "\" has no name");
      std::string why;
      c.number = findlabel(labels, c.name, true, &why);
      if (c.number == 0 && !why.empty()) src.refuse(c.at, why);
      if (c.number == 0)
        src.refuse(c.at, "concept \"" + showtext(c.name) + "\" is not in " +
                             labels->names.file);
      if (c.number > Maxc)
        src.refuse(c.at,
                   "concept \"" + showtext(c.name) + "\" has number " +
                       std::to_string(c.number) + ", not in 1.." +
                       std::to_string(Maxc),
                   st_badnode);
    } else {
      continue;
    }
    if (!taken.insert(c.number).second)
      src.refuse(c.at, "concept " + std::to_string(c.number) + " (\"" +
                           showtext(c.name) + "\") twice");
  }
  int next = 1;
  for (concept& c : cs) {
    if (c.number) continue;
    while (taken.count(next)) next++;
    c.number = next;
    taken.insert(next);
    invented = true;
  }
  if (invented)
    std::fprintf(stderr,
                 "%s: no concept file (-N) names its concepts; they are "
                 "numbered 1, 2, ... in file order\n",
                 path);
}

/* The value of an influence's text: a code of the qualitative scale or a
 * number (decimal point or comma). */
static float influencevalue(const source& src, pugi::xml_node rel,
                            const std::string& infl) {
  for (const auto& c : codes)
    if (samename(infl.c_str(), c.code)) return c.value;
  double d = 0;
  csvvalue got = csvnumber(infl, ',', &d);
  if (got == csv_notnumber)
    src.refuse(fieldat(rel, "influence"),
               "influence \"" + showtext(infl) +
                   "\" is neither a number nor one of H+ M+ L+ L- M- H-");
  if (got == csv_range)
    src.refuse(fieldat(rel, "influence"),
               "influence \"" + showtext(infl) + "\" is out of range");
  return (float)d;
}

/* The relationships of every concept, as the cells of map. */
static void readinfluences(const source& src, const std::vector<concept>& cs,
                           const std::map<std::string, size_t>& byid,
                           maprec* map) {
  int n = (int)cs.size();
  for (int i = 1; i <= n; i++) {
    std::set<size_t> seen;
    for (pugi::xml_node group : kids(cs[(size_t)i - 1].node, "relationships"))
      for (pugi::xml_node rel : kids(group, "relationship")) {
        std::string to, infl;
        if (!field(rel, "id", &to) || to.empty())
          src.refuse(rel,
                     "a relationship without the id of its target concept");
        auto t = byid.find(to);
        if (t == byid.end())
          src.refuse(rel, "a relationship to concept id \"" + showtext(to) +
                              "\", which the file does not have");
        if (!seen.insert(t->second).second)
          src.refuse(rel, "the influence of concept id \"" +
                              showtext(cs[(size_t)i - 1].id) + "\" on \"" +
                              showtext(to) + "\" twice");
        if (!field(rel, "influence", &infl) || infl.empty())
          src.refuse(fieldat(rel, "influence"),
                     "a relationship without an influence");
        map->cell[i][(int)t->second + 1] = influencevalue(src, rel, infl);
      }
  }
}

void readmmp(const char* path, labelling* labels, std::vector<mapptr>* out) {
  source src{path, readwhole(path, "map file"), true};
  pugi::xml_document doc;
  pugi::xml_node root = parsemodel(&src, &doc);
  std::map<std::string, size_t> byid;
  std::vector<concept> cs = modelconcepts(src, root, &byid);
  numberconcepts(src, cs, labels);
  std::vector<int> nodes;
  for (const concept& c : cs) nodes.push_back(c.number);
  mapptr map = newmap(fileid(path), nodes);
  readinfluences(src, cs, byid, map.get());
  out->push_back(std::move(map));
}

namespace {

/* Collects what pugixml writes. */
struct stringwriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append((const char*)data, size);
  }
};

}  // namespace

void writemmp(FILE* fp, const maprec* map, const concepts* names, bool first) {
  if (!first) onemapfile("mmp");
  int n = map->size;
  checkwritable(map, "mmp");

  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("mentalmodeler");
  pugi::xml_node group = root.append_child("concepts");
  const double pi = std::acos(-1.0);
  double radius = spacing * n / (2 * pi);
  if (radius < minradius) radius = minradius;
  for (int i = 1; i <= n; i++) {
    double angle = 2 * pi * (i - 1) / n - pi / 2;
    long x = std::lround(margin + radius + radius * std::cos(angle));
    long y = std::lround(margin + radius + radius * std::sin(angle));
    pugi::xml_node c = group.append_child("concept");
    c.append_child("id").text() = i;
    c.append_child("name")
        .append_child(pugi::node_cdata)
        .set_value(xmlsafe(labeltext(map->nodes[i], names)).c_str());
    c.append_child("x").text() = (long long)x;
    c.append_child("y").text() = (long long)y;
    pugi::xml_node rels = c.append_child("relationships");
    for (int j = 1; j <= n; j++) {
      float v = map->cell[i][j];
      if (v == 0) continue;
      pugi::xml_node r = rels.append_child("relationship");
      r.append_child("id").text() = j;
      r.append_child("influence").text() = weighttext(v).c_str();
    }
  }
  stringwriter w;
  doc.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
  std::fwrite(w.text.data(), 1, w.text.size(), fp);
}

const char* const mmpmissing = nullptr;

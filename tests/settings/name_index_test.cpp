/*
 * Checks that the name index gives the same node as the plain scan it stands in for. Random
 * documents are grown from a seed, an index is built over each, and every kind and name is looked
 * up from many roots both ways; then elements are appended one at a time, reported to the index,
 * and everything is compared again. The scan is therefore the reference, and a second test fixes
 * its own rule on a small hand-written document.
 */
#include "settings/name_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zantrix::settings {
namespace {

// Names that collide in every way the rule cares about: letter case, a prefix, a blank,
// a byte above ASCII, the empty name.
const std::vector<std::string> kNames = {"a", "A", "b", "ab", "aB", "a ", "", "\xc3\xa9", "\xc3\x89", "zz"};

std::string RandomName(std::mt19937& rng) { return kNames[rng() % kNames.size()]; }

// A random tree of "Setting", "Settings" and other elements, some without "Name", with
// comments in between; the document element is sometimes a "Setting" or "Settings" itself.
void Grow(std::mt19937& rng, pugi::xml_node parent, int depth, int& budget) {
  // The budget is shared by the whole recursion and charged after a child's subtree is done, so it
  // can dip below zero while ancestors are charged on the way out; hence the test for above zero.
  int children = static_cast<int>(rng() % 5);
  for (int i = 0; i < children && budget > 0; ++i, --budget) {
    unsigned pick = rng() % 10;
    if (pick == 0) {
      parent.append_child(pugi::node_comment).set_value("c");
      continue;
    }
    // Of ten picks, 1 to 4 give a setting, 5 to 7 a section, and 8 and 9 another element.
    const char* element = pick < 5 ? kSettingElement : pick < 8 ? kSectionElement : "Other";
    pugi::xml_node n = parent.append_child(element);
    if (rng() % 6 != 0) n.append_attribute(kNameAttribute).set_value(RandomName(rng).c_str());
    if (depth < 6) Grow(rng, n, depth + 1, budget);
  }
}

// A document element named Settings or Other is listed twice, which only repeats its checks.
std::vector<pugi::xml_node> Roots(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> roots = {doc.document_element()};
  for (pugi::xpath_node x : doc.select_nodes("//Settings")) roots.push_back(x.node());
  for (pugi::xpath_node x : doc.select_nodes("//Other")) roots.push_back(x.node());
  return roots;
}

void ExpectSameAsScan(NameIndex& index, const pugi::xml_document& doc, int seed, int step) {
  for (pugi::xml_node root : Roots(doc)) {
    for (const std::string& name : kNames) {
      for (NameIndex::Kind kind : {NameIndex::kSetting, NameIndex::kSection}) {
        const char* element = kind == NameIndex::kSetting ? kSettingElement : kSectionElement;
        // A failed assertion leaves this function only, so the caller has to ask HasFatalFailure
        // to stop as well.
        ASSERT_EQ(index.Find(root, kind, name), ScanForName(root, element, name))
            << "seed " << seed << " step " << step << " root " << root.path() << " name '" << name << "'";
      }
    }
  }
}

TEST(NameIndexTest, GivesExactlyTheScansAnswersOnRandomDocuments) {
  for (int seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    pugi::xml_document doc;
    const char* top = seed % 3 == 0 ? kSettingElement : seed % 3 == 1 ? kSectionElement : "Root";
    pugi::xml_node root = doc.append_child(top);
    if (seed % 2) root.append_attribute(kNameAttribute).set_value(RandomName(rng).c_str());
    int budget = 200;
    Grow(rng, root, 0, budget);

    NameIndex index(doc);
    ExpectSameAsScan(index, doc, seed, 0);
    // Appending as the stores do, anywhere in the tree, keeps the answers right.
    for (int step = 1; step <= 30; ++step) {
      std::vector<pugi::xml_node> roots = Roots(doc);
      pugi::xml_node parent = roots[rng() % roots.size()];
      NameIndex::Kind kind = rng() % 2 ? NameIndex::kSetting : NameIndex::kSection;
      pugi::xml_node child = parent.append_child(kind == NameIndex::kSetting ? kSettingElement : kSectionElement);
      // The name is set before the index is told, so that Appended sees the finished element.
      child.append_attribute(kNameAttribute).set_value(RandomName(rng).c_str());
      index.Appended(child, kind);
      ExpectSameAsScan(index, doc, seed, step);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(NameIndexTest, ScanFollowsTheRule) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<Root>
      <Setting/>
      <Other><Setting Name="X" id="1"/></Other>
      <Setting Name="x" id="2"/>
      <setting Name="y" id="3"/>
      <Setting Name="y" id="4"/>
    </Root>)"));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(ScanForName(root, kSettingElement, "x").attribute("id").value(), "1");
  EXPECT_STREQ(ScanForName(root, kSettingElement, "Y").attribute("id").value(), "4") << "element names are exact";
  EXPECT_FALSE(ScanForName(root, kSettingElement, ""));
  // A search starts below its root, so a matching root does not find itself.
  EXPECT_FALSE(ScanForName(root.child("Other").child("Setting"), kSettingElement, "x")) << "strictly below";
}

}  // namespace
}  // namespace zantrix::settings

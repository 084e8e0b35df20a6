// The inspector's JSON writer against Qt's: the --json form was QJsonDocument's indented
// output, and scripts that read it must see the same bytes.
#include "inspect/json_writer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

namespace zantrix::inspect {
namespace {

// Gives the expected bytes. The indented form ends the document with a newline, so the writer's
// text has to end with one too.
std::string QtText(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

// Passes the length along, because reading up to a terminator would cut the text at an embedded
// zero byte. Malformed bytes turn into U+FFFD here, so Qt's decoder settles what the writer has to
// print for them.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(JsonWriter, TextsAreEscapedAsQtEscapesThem) {
  struct Row {
    std::string text;
    const char* why;
  };
  // Rows that hold a zero byte need their length given: "nul\0inside" is 3 + 1 + 6 = 10 bytes, and
  // without the 10 the string would end after "nul".
  const Row rows[] = {
      {"plain", "nothing to escape"},
      {"a\"b\\c/d", "quote and backslash; the slash stays"},
      {"\b\f\n\r\t", "the short escapes"},
      {std::string("\x01\x1f\x7f", 3), "other controls as \\u00xx; DEL passes"},
      {std::string("nul\0inside", 10), "a zero byte inside the text"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "UTF-8 of two, three and four bytes passes"},
      {"\xFF", "a byte that starts nothing"},
      {"\xC3", "a character cut at the end"},
      {"\xC3(", "a lead byte without its continuation"},
      {"\xC0\xAF", "an overlong slash"},
      {"\xED\xA0\x80", "a surrogate half"},
      {"\xF4\x90\x80\x80", "past U+10FFFF"},
  };
  for (const Row& r : rows) {
    JsonValue mine = JsonValue::Object();
    mine["t"] = r.text;
    EXPECT_EQ(mine.Indented(), QtText(QJsonObject{{"t", FromUtf8(r.text)}})) << r.why;
  }
}

// The keys are set out of alphabetical order on purpose. QJsonObject keeps its keys sorted, so the
// texts match only if the writer puts them out in that order too.
TEST(JsonWriter, ADocumentIsLaidOutAsQtLaysItOut) {
  JsonValue mine = JsonValue::Object();
  mine["zeta"] = 1;
  mine["alpha"] = JsonValue::Object({{"b", true}, {"a", JsonValue()}});
  mine["empty"] = JsonValue::Array();
  mine["none"] = JsonValue::Object();
  JsonValue list = JsonValue::Array();
  list.Append(-7);
  // 2^32, one more than 32 bits can hold, so a value narrowed on the way would show.
  list.Append(int64_t{4294967296});
  list.Append(JsonValue::Object({{"k", "v"}}));
  list.Append(false);
  mine["list"] = list;
  mine["zeta"] = 2;  // a key set twice keeps its place and takes the new value

  QJsonObject qt;
  qt["zeta"] = 2;
  qt["alpha"] = QJsonObject{{"b", true}, {"a", QJsonValue()}};
  qt["empty"] = QJsonArray();
  qt["none"] = QJsonObject();
  qt["list"] = QJsonArray{-7, static_cast<qint64>(4294967296), QJsonObject{{"k", "v"}}, false};
  EXPECT_EQ(mine.Indented(), QtText(qt));
}

}  // namespace
}  // namespace zantrix::inspect

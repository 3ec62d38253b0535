/*
 * Exercises the value tree through dictionaries, scalars and lists: dotted paths against literal
 * keys, conversion between types, and deep copies. Each test builds its tree on the stack and
 * checks it through the getters' answers, with no state shared between tests.
 */
#include "base/json/values.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ValuesTest, PathsMakeAndFindNestedDictionaries) {
  DictionaryValue dict;
  dict.SetString("a", "not a dictionary");
  dict.SetInteger("a.b.c", 5);  // Replaces the string on the way.
  int value = 0;
  EXPECT_TRUE(dict.GetInteger("a.b.c", &value));
  EXPECT_EQ(5, value);
  // The path resolves here, but to the dictionary holding "c", so the integer getter refuses it.
  EXPECT_FALSE(dict.GetInteger("a.b", &value));
  EXPECT_FALSE(dict.GetInteger("a.x.c", &value));
  EXPECT_FALSE(dict.HasKey("a.b.c"));  // HasKey takes the key itself.
  dict.SetWithoutPathExpansion("a.b.c", std::make_unique<FundamentalValue>(9));
  EXPECT_TRUE(dict.GetIntegerWithoutPathExpansion("a.b.c", &value));
  EXPECT_EQ(9, value);
  std::unique_ptr<Value> removed;
  // A path removal takes the nested 5 and leaves the literal key "a.b.c" with its 9; the second
  // removal therefore finds nothing, and accepts a null receiver.
  EXPECT_TRUE(dict.Remove("a.b.c", &removed));
  EXPECT_TRUE(removed->GetAsInteger(&value));
  EXPECT_EQ(5, value);
  EXPECT_FALSE(dict.Remove("a.b.c", nullptr));
}

TEST(ValuesTest, TypesDoNotConvertExceptIntegerToDouble) {
  FundamentalValue integer(3);
  FundamentalValue real(3.0);
  StringValue text("3");
  int i;
  double d;
  std::string s;
  bool b;
  EXPECT_FALSE(real.GetAsInteger(&i));
  EXPECT_TRUE(integer.GetAsDouble(&d));
  EXPECT_FALSE(text.GetAsDouble(&d));
  EXPECT_FALSE(integer.GetAsString(&s));
  EXPECT_FALSE(integer.GetAsBoolean(&b));
  EXPECT_FALSE(integer.Equals(&real));
}

TEST(ValuesTest, DeepCopyIsIndependentAndEqual) {
  DictionaryValue dict;
  dict.SetString("s", u"wide \u00E9");
  auto list = std::make_unique<ListValue>();
  list->Set(2, std::make_unique<FundamentalValue>(true));  // Pads with nulls.
  dict.Set("l", std::move(list));
  std::unique_ptr<DictionaryValue> copy = dict.DeepCopyDictionary();
  EXPECT_TRUE(copy->Equals(&dict));
  ListValue* copied_list;
  ASSERT_TRUE(copy->GetList("l", &copied_list));
  EXPECT_EQ(3u, copied_list->GetSize());
  // Growing the copy from three items to four must leave the original list at three.
  copied_list->AppendInteger(1);
  EXPECT_FALSE(copy->Equals(&dict));
  std::string utf8;
  EXPECT_TRUE(dict.GetString("s", &utf8));
  EXPECT_EQ("wide \xC3\xA9", utf8);
}

}  // namespace
}  // namespace base

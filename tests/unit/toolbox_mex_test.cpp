// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_mex on the standalone host: every kind of array read as the
// core's value and made back; fit, predict, cv and check through the
// module's entry, with labels of each kind; every failure with its
// identifier, nothing thrown past the entry and no array lost on the way.
// Then the standalone host's own arrays: classes, chars, cells, structs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "host.h"
#include "toolbox/host_value.h"
#include "toolbox_mex/host_value_conversion.h"
#include "toolbox_mex/toolbox_entry.h"

namespace {

using Type = HostValue::Type;

// Names a type for the messages of difference. The switch has no default, so a compiler that warns
// about unhandled enumerators points here when HostValue gains a type; the "?" after it covers a
// value outside the enumeration.
const char* type_name(Type type) {
  switch (type) {
    case Type::number: return "number";
    case Type::text: return "text";
    case Type::text_list: return "text_list";
    case Type::record: return "record";
    case Type::other: return "other";
  }
  return "?";
}

// Joins the dimensions with "x", so {2, 1, 3} gives "2x1x3". The separator depends on whether text
// is still empty, which leaves no "x" in front of the first dimension; a value without dimensions
// gives an empty string.
std::string sizes(const std::vector<std::size_t>& size) {
  std::string text;
  for (const std::size_t d : size) text += (text.empty() ? "" : "x") + std::to_string(d);
  return text;
}

// Empty when a and b are the same value (NaN equal to NaN), else what differs.
std::string difference(const HostValue& a, const HostValue& b, const std::string& at = "value") {
  // The checks return at the first difference, and their order matters: the lengths are compared
  // before the loops below index b with a's counters, so those loops stay inside both values. The
  // path in at grows with each nested field and begins the message.
  if (a.type != b.type) return at + ": type " + type_name(a.type) + " vs " + type_name(b.type);
  if (a.class_name != b.class_name) return at + ": class " + a.class_name + " vs " + b.class_name;
  if (a.size != b.size) return at + ": size " + sizes(a.size) + " vs " + sizes(b.size);
  if (a.complex != b.complex || a.sparse != b.sparse) return at + ": complex or sparse flag";
  if (a.numbers.size() != b.numbers.size()) return at + ": " + std::to_string(a.numbers.size()) + " numbers vs " +
                                                    std::to_string(b.numbers.size());
  for (std::size_t k = 0; k < a.numbers.size(); ++k) {
    // NaN compares unequal to itself, so two NaNs need their own test to count as the same.
    // Everything else goes by ==, without a tolerance, which also means that -0.0 and 0.0 pass as
    // equal.
    const bool same = a.numbers[k] == b.numbers[k] || (std::isnan(a.numbers[k]) && std::isnan(b.numbers[k]));
    if (!same) return at + ": number " + std::to_string(k);
  }
  if (a.texts != b.texts) return at + ": texts";
  // The names must agree before the fields are walked, because the loop below labels both sides
  // with a's names alone.
  if (a.field_names != b.field_names) return at + ": field names";
  if (a.fields.size() != b.fields.size()) return at + ": field count";
  for (std::size_t k = 0; k < a.fields.size(); ++k) {
    // Fields lie element after element, so the index modulo the number of names gives the field's
    // name. With the names A and B, k = 3 is field B of the second element, and a difference there
    // is reported under "value.B". The recursion handles structs inside structs.
    const std::string inner = difference(a.fields[k], b.fields[k], at + "." + a.field_names[k % a.field_names.size()]);
    if (!inner.empty()) return inner;
  }
  return std::string();
}

// Replaces the size alone and checks nothing, so the caller has to keep it in step with the
// content: the four numbers of a 2 x 2 matrix may become {2, 1, 2}. Taking the value by copy lets
// a case reshape a temporary in place. The bad sizes of the refusal test are set by hand instead.
HostValue shaped(HostValue value, std::vector<std::size_t> size) {
  value.size = std::move(size);
  return value;
}

// Expected reading of an array whose content is skipped. The matrix starts out as 0 x 0 to have no
// numbers, then gets the real size; a {2, 2} value with an empty numbers list is therefore what
// difference looks for here, not a mistake in the case.
HostValue flagged(const char* class_name, std::vector<std::size_t> size, bool complex, bool sparse) {
  HostValue value = HostValue::matrix(0, 0, {}, class_name);
  value.size = std::move(size);
  value.complex = complex;
  value.sparse = sparse;
  return value;
}

// Expected reading of an array the core has no use for: its class and size survive, while numbers,
// texts and fields stay as a fresh HostValue has them. The class name is what tells a function
// handle from a refused cell or struct.
HostValue other(const char* class_name, std::vector<std::size_t> size) {
  HostValue value;
  value.type = Type::other;
  value.class_name = class_name;
  value.size = std::move(size);
  return value;
}

// A char array's rows, read through its characters.
std::vector<std::u16string> char_rows_of(const mxArray* array) {
  // Works on the raw characters, so a test can check what the conversion wrote without reading it
  // back through the same conversion. For more than two dimensions mxGetN is the product of all
  // but the first, so pages continue the rows.
  const std::size_t rows = mxGetM(array);
  const std::size_t cols = mxGetN(array);
  const mxChar* chars = mxGetChars(array);
  std::vector<std::u16string> result(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    // Characters are stored column after column, so the one at row r and column c sits at r + c *
    // rows. The rows "ab" and "cd" are stored as a, c, b, d. A 0 x 0 array enters neither loop, so
    // its character pointer is not followed.
    for (std::size_t c = 0; c < cols; ++c) result[r] += chars[r + c * rows];
  }
  return result;
}

// ---- Reading arrays.

struct ReadCase {
  const char* name;
  // A function rather than an array, so each array is built when its case runs, inside that case's
  // trace, and is freed before the next one is built.
  std::function<host::Array()> array;
  HostValue expected;
};

// Each case pairs an array with the HostValue it must read as, compared whole. Sizes of chars
// count UTF-16 units: the text beyond ASCII has eight characters of one unit and a last one that
// needs a surrogate pair, which makes 1 x 10, hence the explicit shape.
TEST(ToolboxMexConversion, ReadsEveryKindOfArray) {
  const ReadCase cases[] = {
      {"double matrix", [] { return host::matrix(2, 3, {1, 2, 3, 4, 5, -0.5}); },
       HostValue::matrix(2, 3, {1, 2, 3, 4, 5, -0.5})},
      {"double of three dimensions", [] { return host::numeric(mxDOUBLE_CLASS, {2, 1, 2}, {1, 2, 3, 4}); },
       shaped(HostValue::matrix(2, 2, {1, 2, 3, 4}), {2, 1, 2})},
      {"empty double", [] { return host::matrix(0, 3, {}); }, HostValue::matrix(0, 3, {})},
      {"single", [] { return host::numeric(mxSINGLE_CLASS, {1, 2}, {0.5, -2}); },
       HostValue::matrix(1, 2, {0.5, -2}, "single")},
      {"int8", [] { return host::numeric(mxINT8_CLASS, {2, 1}, {-128, 127}); },
       HostValue::matrix(2, 1, {-128, 127}, "int8")},
      {"uint8", [] { return host::numeric(mxUINT8_CLASS, {1, 3}, {0, 7, 255}); },
       HostValue::matrix(1, 3, {0, 7, 255}, "uint8")},
      {"int16", [] { return host::numeric(mxINT16_CLASS, {1, 1}, {-30000}); },
       HostValue::matrix(1, 1, {-30000}, "int16")},
      {"uint16", [] { return host::numeric(mxUINT16_CLASS, {1, 1}, {65535}); },
       HostValue::matrix(1, 1, {65535}, "uint16")},
      {"int32", [] { return host::numeric(mxINT32_CLASS, {3, 1}, {-5, 0, 2147483647}); },
       HostValue::matrix(3, 1, {-5, 0, 2147483647}, "int32")},
      {"uint32", [] { return host::numeric(mxUINT32_CLASS, {1, 1}, {4294967295.0}); },
       HostValue::matrix(1, 1, {4294967295.0}, "uint32")},
      {"int64", [] { return host::numeric(mxINT64_CLASS, {1, 2}, {-9007199254740992.0, 3}); },
       HostValue::matrix(1, 2, {-9007199254740992.0, 3}, "int64")},
      {"uint64", [] { return host::numeric(mxUINT64_CLASS, {1, 1}, {9007199254740992.0}); },
       HostValue::matrix(1, 1, {9007199254740992.0}, "uint64")},
      {"logical", [] { return host::logical(1, 3, {1, 0, 1}); }, HostValue::matrix(1, 3, {1, 0, 1}, "logical")},
      {"complex: flagged, not read", [] { return host::complex_matrix(2, 2); },
       flagged("double", {2, 2}, true, false)},
      {"sparse: flagged, not read", [] { return host::sparse_matrix(3, 1); }, flagged("double", {3, 1}, false, true)},
      {"char row", [] { return host::text("fit"); }, HostValue::text_value("fit")},
      {"empty char", [] { return host::text(""); }, HostValue::text_value("")},
      {"char row beyond ASCII", [] { return host::text(u8"h\u00e9llo \u2713 \U0001F600"); },
       shaped(HostValue::text_value(u8"h\u00e9llo \u2713 \U0001F600"), {1, 10})},
      {"char matrix: its rows", [] { return host::char_rows({"no", "yes", "x"}); },
       HostValue::text_rows({"no ", "yes", "x  "}, 3)},
      {"char of three dimensions: rows across the pages",
       [] {
         // Memory order is a, b, c, d with two rows, so the first row takes the units 0 and 2 and
         // the second 1 and 3: "ac" and "bd". The two pages of one column read as one matrix two
         // columns wide, while the value keeps the size {2, 1, 2}.
         const mwSize dims[3] = {2, 1, 2};
         host::Array array(mxCreateCharArray(3, dims));
         const char16_t chars[] = {u'a', u'b', u'c', u'd'};
         std::memcpy(mxGetChars(array.get()), chars, sizeof chars);
         return array;
       },
       shaped(HostValue::text_rows({"ac", "bd"}, 2), {2, 1, 2})},
      {"cell of texts, column after column", [] { return host::text_cell(2, 2, {"a", "", "bc", "d"}); },
       HostValue::text_cells(2, 2, {"a", "", "bc", "d"})},
      {"empty cell", [] { return host::cell(0, 0, {}); }, HostValue::text_cells(0, 0, {})},
      {"cell holding a number",
       [] {
         // A single element that is no text makes the whole cell "other"; the text beside it is
         // dropped and the size is kept. The elements are moved in one at a time, as an
         // initializer list could only copy them.
         std::vector<host::Array> elements;
         elements.push_back(host::text("a"));
         elements.push_back(host::scalar(1));
         return host::cell(1, 2, std::move(elements));
       },
       other("cell", {1, 2})},
      {"cell holding a char matrix",
       [] {
         // Being char is not enough for an element: two rows are not one text, so this cell is
         // "other" as well.
         std::vector<host::Array> elements;
         elements.push_back(host::char_rows({"ab", "cd"}));
         return host::cell(1, 1, std::move(elements));
       },
       other("cell", {1, 1})},
      {"cell with an unset element",
       [] {
         // An unset cell element is not taken for an empty text, which again turns the whole cell
         // into "other". An unset struct field is treated differently and reads as [], as a struct
         // array case below shows.
         std::vector<host::Array> elements;
         elements.push_back(host::text("a"));
         elements.push_back(nullptr);
         return host::cell(2, 1, std::move(elements));
       },
       other("cell", {2, 1})},
      {"struct", [] { return host::structure([] {
                   std::vector<std::pair<std::string, host::Array>> fields;
                   fields.emplace_back("A", host::row({1, 2}));
                   fields.emplace_back("B", host::text("x"));
                   return fields;
                 }()); },
       HostValue::record_of({{"A", HostValue::row({1, 2})}, {"B", HostValue::text_value("x")}})},
      {"struct array: fields element after element, an unset one as []",
       [] {
         // The order is N and T of the first element, then N and T of the second, the same order
         // HostValue uses for its fields. The null in the last place stands for a field that was
         // not set.
         std::vector<host::Array> fields;
         fields.push_back(host::scalar(1));
         fields.push_back(host::text("p"));
         fields.push_back(host::scalar(2));
         fields.push_back(nullptr);
         return host::struct_array(1, 2, {"N", "T"}, std::move(fields));
       },
       shaped(HostValue::record_column({"N", "T"}, {HostValue::scalar(1), HostValue::text_value("p"),
                                                    HostValue::scalar(2), HostValue::matrix(0, 0, {})}),
              {1, 2})},
      {"struct inside a struct",
       [] {
         // The inner struct is finished first because it is moved into the outer one, which then
         // owns it.
         std::vector<std::pair<std::string, host::Array>> inner;
         inner.emplace_back("Depth", host::scalar(3));
         std::vector<std::pair<std::string, host::Array>> outer;
         outer.emplace_back("Model", host::structure(std::move(inner)));
         outer.emplace_back("Names", host::text_cell(1, 1, {"a"}));
         return host::structure(std::move(outer));
       },
       HostValue::record_of({{"Model", HostValue::record_of({{"Depth", HostValue::scalar(3)}})},
                             {"Names", HostValue::text_cells(1, 1, {"a"})}})},
      {"function handle", [] { return host::function_handle(); }, other("function_handle", {1, 1})},
      {"object", [] { return host::object("containers.Map"); }, other("containers.Map", {1, 1})},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const host::Array array = c.array();
    // Comparing the returned text with "" makes a failing case print where the two values part,
    // such as "value.B: texts", where a plain true or false would say nothing.
    EXPECT_EQ(difference(read_host_value(array.get()), c.expected), "");
  }
  EXPECT_EQ(difference(read_host_value(nullptr), HostValue::matrix(0, 0, {})), "") << "an unset value reads as []";
}

// Structs nested past a few levels are left unread: a value from a user
// may nest as deep as it likes.
TEST(ToolboxMexConversion, LeavesStructsNestedDeepUnread) {
  // The innermost value is a number, so reading all the way down would end at a value of type
  // number and not at a struct.
  host::Array nested = host::scalar(7);
  for (int level = 0; level < 100; ++level) {
    std::vector<std::pair<std::string, host::Array>> fields;
    // Each turn moves the struct built so far into a new one, so after the loop nested alone owns
    // the whole chain of 100 structs around the 7.
    fields.emplace_back("Inner", std::move(nested));
    nested = host::structure(std::move(fields));
  }
  const HostValue value = read_host_value(nested.get());
  // Walks down by pointers into value, which has to outlive them. The walk ends at the first value
  // that is no record, and each record passed must have its Inner field, or the test stops before
  // following a null pointer.
  const HostValue* deepest = &value;
  int records = 0;
  while (deepest->type == Type::record) {
    deepest = deepest->field("Inner");
    ASSERT_NE(deepest, nullptr);
    ++records;
  }
  // The exact depth limit is left open: two levels must be read and all 100 must not. A new limit
  // in the conversion passes as long as it stays between these bounds.
  EXPECT_GE(records, 2);
  EXPECT_LT(records, 100);
  // The struct at the limit is still reported, with its class and its 1 x 1 size, so a reader of
  // the value can tell that something was there. If the limit were ignored, deepest would be the
  // number 7 here.
  EXPECT_EQ(difference(*deepest, other("struct", {1, 1})), "");
}

// ---- Making arrays.

struct MakeCase {
  const char* name;
  HostValue value;
  mxClassID class_id;
  // The dimensions the host must report, written out apart from value.size so that a wrong shape
  // shows even when reading the array back would repeat the same error.
  std::vector<std::size_t> dims;
};

TEST(ToolboxMexConversion, MakesArraysThatReadBackTheSame) {
  // Taken before any array exists. The table below holds plain values, so the arrays made in the
  // loop are the ones that could raise the count, and each is freed by its OwnedArray at the end
  // of its turn.
  const std::size_t before = host::live_arrays();
  const MakeCase cases[] = {
      {"double matrix", HostValue::matrix(2, 2, {1, std::nan(""), -INFINITY, 0.25}), mxDOUBLE_CLASS, {2, 2}},
      {"empty double", HostValue::matrix(0, 1, {}), mxDOUBLE_CLASS, {0, 1}},
      {"double of three dimensions", shaped(HostValue::row({1, 2, 3, 4, 5, 6}), {1, 2, 3}), mxDOUBLE_CLASS, {1, 2, 3}},
      {"logical", HostValue::matrix(3, 1, {1, 0, 1}, "logical"), mxLOGICAL_CLASS, {3, 1}},
      {"int32", HostValue::matrix(1, 2, {-7, 9}, "int32"), mxINT32_CLASS, {1, 2}},
      {"uint8", HostValue::matrix(1, 2, {0, 200}, "uint8"), mxUINT8_CLASS, {1, 2}},
      {"single", HostValue::matrix(1, 1, {0.5}, "single"), mxSINGLE_CLASS, {1, 1}},
      {"char row", HostValue::text_value("min"), mxCHAR_CLASS, {1, 3}},
      {"empty char", HostValue::text_value(""), mxCHAR_CLASS, {0, 0}},
      {"char matrix", HostValue::text_rows({"no ", "yes", "   "}, 3), mxCHAR_CLASS, {3, 3}},
      {"char beyond ASCII: one character each", shaped(HostValue::text_value(u8"\u00e9\u2713"), {1, 2}), mxCHAR_CLASS,
       {1, 2}},
      {"cell of texts", HostValue::text_cells(2, 1, {"x", ""}), mxCELL_CLASS, {2, 1}},
      {"struct", HostValue::record_of({{"Rule", HostValue::text_value("min")}, {"Best", HostValue::scalar(2)}}),
       mxSTRUCT_CLASS, {1, 1}},
      {"struct array in a struct",
       HostValue::record_of({{"Grid", HostValue::record_column({"Mode", "Names"},
                                                               {HostValue::scalar(1), HostValue::text_cells(1, 1, {"a"}),
                                                                HostValue::scalar(2), HostValue::text_cells(0, 1, {})})},
                             {"Model", HostValue::record_of({{"Depth", HostValue::scalar(0)}})}}),
       mxSTRUCT_CLASS, {1, 1}},
      {"struct without fields", HostValue::record_of({}), mxSTRUCT_CLASS, {1, 1}},
  };
  for (const MakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedArray array = make_host_array(c.value);
    // A null result ends the test here, since the queries below need an array.
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(mxGetClassID(array.get()), c.class_id);
    // mxGetDimensions gives a pointer to the first dimension and no length; the number of
    // dimensions marks the end of the range copied here.
    EXPECT_EQ(std::vector<std::size_t>(mxGetDimensions(array.get()),
                                       mxGetDimensions(array.get()) + mxGetNumberOfDimensions(array.get())),
              c.dims);
    // The round trip must give back the whole value, including the NaN, which difference accepts
    // as equal to itself.
    EXPECT_EQ(difference(read_host_value(array.get()), c.value), "");
  }
  EXPECT_EQ(host::live_arrays(), before);
}

// What the host sees of what was made, read with its own operations.
TEST(ToolboxMexConversion, MakesTheHostsOwnCharsCellsAndFields) {
  const OwnedArray rows = make_host_array(HostValue::text_rows({"ab", "c "}, 2));
  EXPECT_EQ(char_rows_of(rows.get()), (std::vector<std::u16string>{u"ab", u"c "}));
  // The text is three characters but five bytes in UTF-8, so a conversion that copied bytes would
  // make a row of five and fail here.
  const OwnedArray wide = make_host_array(HostValue::text_value(u8"\u00e9t\u00e9"));
  EXPECT_EQ(char_rows_of(wide.get()), (std::vector<std::u16string>{u"\u00e9t\u00e9"}));

  const OwnedArray list = make_host_array(HostValue::text_cells(1, 2, {"yes", ""}));
  ASSERT_TRUE(mxIsCell(list.get()));
  // The elements still belong to the cell: these pointers are borrowed, must not be freed here and
  // are good as long as list lives.
  const mxArray* first = mxGetCell(list.get(), 0);
  const mxArray* second = mxGetCell(list.get(), 1);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_EQ(char_rows_of(first), (std::vector<std::u16string>{u"yes"}));
  EXPECT_TRUE(mxIsChar(second));
  EXPECT_EQ(mxGetM(second), 0u) << "'' is 0 x 0";
  EXPECT_EQ(mxGetN(second), 0u);

  // Two names and four fields make two elements, stored as a 2 x 1 struct array. The first has
  // Mode 1 and Weight [0.5 1], the second Mode 3 and an empty Weight; the checks below pick fields
  // of both, so a mix-up between element order and field order would show.
  const OwnedArray record =
      make_host_array(HostValue::record_column({"Mode", "Weight"}, {HostValue::scalar(1), HostValue::row({0.5, 1}),
                                                                    HostValue::scalar(3), HostValue::row({})}));
  ASSERT_TRUE(mxIsStruct(record.get()));
  EXPECT_EQ(mxGetM(record.get()), 2u);
  ASSERT_EQ(mxGetNumberOfFields(record.get()), 2);
  EXPECT_STREQ(mxGetFieldNameByNumber(record.get(), 0), "Mode");
  EXPECT_STREQ(mxGetFieldNameByNumber(record.get(), 1), "Weight");
  // Element indices count from 0, so index 1 is the second element, whose Mode is 3.
  EXPECT_EQ(mxGetScalar(mxGetField(record.get(), 1, "Mode")), 3.0);
  const mxArray* weight = mxGetField(record.get(), 0, "Weight");
  ASSERT_EQ(mxGetNumberOfElements(weight), 2u);
  EXPECT_EQ(mxGetPr(weight)[1], 1.0);
  EXPECT_EQ(mxGetNumberOfElements(mxGetField(record.get(), 1, "Weight")), 0u);
}

TEST(ToolboxMexConversion, RefusesValuesThatContradictThemselvesLosingNothing) {
  // Three numbers for a size that needs four. This value is also used further down as the broken
  // field inside a nested struct.
  HostValue too_few = HostValue::matrix(2, 2, {1, 2, 3});
  HostValue unknown_class = HostValue::matrix(1, 1, {1}, "quaternion");
  HostValue complex = HostValue::matrix(1, 1, {1});
  // The class and the single number are fine; the flag alone must cause the refusal, as a
  // HostValue has no place for imaginary parts and dropping them silently would change the value.
  complex.complex = true;
  HostValue rows_missing = HostValue::text_rows({"ab"}, 2);
  // Overwriting the size leaves one text where two rows are promised. The size is set by hand
  // because the value has to disagree with itself.
  rows_missing.size = {2, 2};
  HostValue short_list = HostValue::text_cells(2, 2, {"a", "b", "c"});
  HostValue short_record = HostValue::record_column({"A", "B"}, {HostValue::scalar(1), HostValue::scalar(2)});
  // With two names, two fields fill one element. Asking for two elements needs four fields, so the
  // size now promises more than there is.
  short_record.size = {2, 1};
  // The bad value comes last, after arrays were made for the others.
  const HostValue bad_late_field = HostValue::record_of(
      {{"Good", HostValue::text_cells(1, 2, {"a", "b"})},
       {"Inner", HostValue::record_of({{"Fine", HostValue::scalar(1)}, {"Broken", too_few}})}});
  // The first two elements are good and the third holds a struct whose field name begins with a
  // digit. By the time it is refused, the struct array and earlier elements may already exist, and
  // they must be freed on the way out.
  const HostValue bad_late_element = HostValue::record_column(
      {"X"}, {HostValue::scalar(1), HostValue::scalar(2), HostValue::record_of({{"1st", HostValue::scalar(3)}})});

  const std::pair<const char*, HostValue> cases[] = {
      {"too few numbers", too_few},
      {"a class no array has", unknown_class},
      {"complex", complex},
      {"fewer texts than rows", rows_missing},
      {"fewer texts than cells", short_list},
      {"fewer fields than elements", short_record},
      {"a field name that is not one", HostValue::record_of({{"two words", HostValue::scalar(1)}})},
      {"a field name twice", HostValue::record_of({{"A", HostValue::scalar(1)}, {"A", HostValue::scalar(2)}})},
      {"other", other("function_handle", {1, 1})},
      {"a bad field after good ones", bad_late_field},
      {"a bad element after good ones", bad_late_element},
  };
  // Counted after the table is complete. The values hold no host arrays, so from here on the count
  // changes by what make_host_array creates.
  const std::size_t before = host::live_arrays();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    try {
      make_host_array(c.second);
      // Reached when no exception came. The failure is recorded without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "made an array";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::internal);
      // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
      // that the message begins with this text; what follows it is free to differ from case to
      // case.
      EXPECT_EQ(std::string(failure.what()).rfind("a result cannot be made: ", 0), 0u) << failure.what();
    }
    // Checked after the exception has unwound, case by case, so a leaked array is reported under
    // the name of the value that caused it.
    EXPECT_EQ(host::live_arrays(), before);
  }
}

// ---- Calls through the module's entry.

// A call's inputs, added in order; a call made on the spot passes on as a value.
struct Call {
  // Owns the arrays for as long as the call object lives; run passes on pointers to them, so one
  // Call can be run without giving its inputs away.
  std::vector<host::Array> inputs;

  // For a named Call: returns a reference to the same object, so inputs can be chained in the
  // order the entry will receive them.
  Call& add(host::Array array) & {
    inputs.push_back(std::move(array));
    return *this;
  }
  Call& text(const std::string& value) & { return add(host::text(value)); }
  Call& scalar(double value) & { return add(host::scalar(value)); }
  // For a temporary Call. Inside the body *this is an lvalue, so the inner add picks the overload
  // above, and the move turns its result back into an rvalue. A lambda can then return
  // Call().scalar(1) by moving the inputs out; a plain reference would ask for a copy of the
  // arrays. The result refers to the temporary, so it has to be used or moved from within the same
  // expression.
  Call&& add(host::Array array) && { return std::move(add(std::move(array))); }
  Call&& text(const std::string& value) && { return std::move(text(value)); }
  Call&& scalar(double value) && { return std::move(scalar(value)); }

  // Runs the entry with borrowed pointers in the order of inputs. nlhs is the number of results
  // asked for and may be 0; a failure comes back in the result's failed, identifier and error,
  // which the tests inspect.
  host::CallResult run(int nlhs) const {
    std::vector<const mxArray*> pointers;
    for (const host::Array& array : inputs) pointers.push_back(array.get());
    return host::call(zelkor_mex_entry, nlhs, pointers);
  }
};

// The documented example: two points, one cut between them.
Call fit_call(host::Array y) {
  Call call;
  // The two points are fixed and y brings one label for each, in that order. Because y is moved
  // in, each call needs freshly made labels.
  call.text("fit").add(host::matrix(2, 1, {0.2, 0.7})).add(std::move(y));
  // Options follow as pairs of name and value. Tests that append another pair or an odd input rely
  // on these coming last and being complete, so that what they add starts a new pair.
  call.text("MaxCuts").scalar(1).text("Penalty").scalar(1).text("PenaltyWeight").scalar(0);
  return call;
}

// Returns an array independent of the result it was read from. release hands the new array from
// the OwnedArray to the host::Array, which leaves exactly one owner to free it.
host::Array copy_of(const mxArray* array) {
  // Made again from what was read: the conversion is what is under test
  // elsewhere, and a model handed back is whatever the user kept.
  return host::Array(make_host_array(read_host_value(array)).release());
}

// The order counts: the fit test compares position by position, and the cv test removes a field by
// its index, 2, which is NumFeatures. A field added to the model must be added here at the same
// place.
const char* const kModelFields[] = {"ClassNames", "PredictorNames", "NumFeatures", "Bounds",     "MaxCuts",     "MaxDepth", "Mode",
                                    "Penalty",    "PenaltyWeight", "LeafCost", "RowsDropped", "ResubstitutionLoss", "NumLeaves",   "Depth",
                                    "CutFeature", "Children",    "CellLower",  "CellUpper",   "Label",
                                    "ClassCounts", "ClassWeights", "Cost"};

struct LabelCase {
  const char* name;
  std::function<host::Array()> y;        // the labels of the points 0.2 and 0.7
  mxClassID class_id;                    // of ClassNames and of the predicted labels
  std::vector<std::u16string> names;     // as chars: the class names' rows or cells
  std::vector<double> numbers;           // numeric class names
};

// Fits the same two points with three kinds of labels and predicts three new ones. Only the class
// names and the predicted labels take the kind of y; tree, scores and node numbers must come out
// equal for all three.
TEST(ToolboxMex, FitsThenPredictsWithLabelsOfEachKind) {
  const LabelCase cases[] = {
      {"numbers", [] { return host::matrix(2, 1, {0, 1}); }, mxDOUBLE_CLASS, {}, {0, 1}},
      {"cell array of texts", [] { return host::text_cell(2, 1, {"no", "yes"}); }, mxCELL_CLASS, {u"no", u"yes"}, {}},
      {"char matrix", [] { return host::char_rows({"no", "yes"}); }, mxCHAR_CLASS, {u"no ", u"yes"}, {}},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const host::CallResult fitted = fit_call(c.y()).run(1);
    // Stops with the identifier and message of the failure, before anything reaches into arrays
    // that a failed call does not have.
    ASSERT_FALSE(fitted.failed) << fitted.identifier << ": " << fitted.error;
    ASSERT_EQ(fitted.arrays.size(), 1u);
    const mxArray* model = fitted.arrays[0].get();
    ASSERT_TRUE(mxIsStruct(model));
    ASSERT_EQ(mxGetNumberOfElements(model), 1u);
    ASSERT_EQ(mxGetNumberOfFields(model), static_cast<int>(std::size(kModelFields)));
    for (int f = 0; f < mxGetNumberOfFields(model); ++f) EXPECT_STREQ(mxGetFieldNameByNumber(model, f), kModelFields[f]);
    EXPECT_EQ(mxGetScalar(mxGetField(model, 0, "NumFeatures")), 1.0);
    EXPECT_EQ(mxGetScalar(mxGetField(model, 0, "NumLeaves")), 2.0);
    EXPECT_EQ(mxGetScalar(mxGetField(model, 0, "Depth")), 1.0);
    const mxArray* children = mxGetField(model, 0, "Children");
    ASSERT_EQ(mxGetM(children), 3u);
    ASSERT_EQ(mxGetN(children), 2u);
    // Stored column after column, the six numbers are the rows (2, 3), (0, 0) and (0, 0): node 1
    // has the children 2 and 3, and the two leaves have 0 for none. Node numbers start at 1, which
    // is what leaves 0 free for that use.
    EXPECT_EQ(std::vector<double>(mxGetPr(children), mxGetPr(children) + 6), (std::vector<double>{2, 0, 0, 3, 0, 0}));
    const mxArray* names = mxGetField(model, 0, "ClassNames");
    ASSERT_EQ(mxGetClassID(names), c.class_id);
    if (c.class_id == mxDOUBLE_CLASS) {
      EXPECT_EQ(std::vector<double>(mxGetPr(names), mxGetPr(names) + mxGetNumberOfElements(names)), c.numbers);
    } else if (c.class_id == mxCELL_CLASS) {
      ASSERT_EQ(mxGetNumberOfElements(names), c.names.size());
      EXPECT_EQ(mxGetN(names), 1u);
      for (std::size_t k = 0; k < c.names.size(); ++k) {
        EXPECT_EQ(char_rows_of(mxGetCell(names, k)), std::vector<std::u16string>{c.names[k]});
      }
    } else {
      EXPECT_EQ(char_rows_of(names), c.names);
    }

    // The lower half is the first class, the upper half the second; the
    // model comes back as the user kept it.
    Call predict;
    // Of the new points, 0.1 and 0.4 belong to the lower half and 0.9 to the upper, so the
    // expected classes are first, second, first. The differing point sits in the middle, so an
    // answer in the wrong order or a constant one is noticed.
    predict.text("predict").add(copy_of(model)).add(host::matrix(3, 1, {0.1, 0.9, 0.4}));
    const host::CallResult predicted = predict.run(3);
    ASSERT_FALSE(predicted.failed) << predicted.identifier << ": " << predicted.error;
    ASSERT_EQ(predicted.arrays.size(), 3u);
    const mxArray* label = predicted.arrays[0].get();
    ASSERT_EQ(mxGetClassID(label), c.class_id);
    EXPECT_EQ(mxGetM(label), 3u);
    if (c.class_id == mxDOUBLE_CLASS) {
      EXPECT_EQ(predicted.outputs[0].cols, 1u);
      EXPECT_EQ(predicted.outputs[0].values, (std::vector<double>{0, 1, 0}));
    } else if (c.class_id == mxCELL_CLASS) {
      ASSERT_EQ(mxGetNumberOfElements(label), 3u);
      for (std::size_t k = 0; k < 3; ++k) {
        // Only the second point, k = 1, gets the second class name.
        EXPECT_EQ(char_rows_of(mxGetCell(label, k)), std::vector<std::u16string>{c.names[k == 1 ? 1 : 0]});
      }
    } else {
      // The rows of a char matrix share one width, so "no" carries a trailing space to match
      // "yes", in the predicted labels as in the class names.
      EXPECT_EQ(char_rows_of(label), (std::vector<std::u16string>{u"no ", u"yes", u"no "}));
    }
    EXPECT_EQ(predicted.outputs[1].rows, 3u);
    EXPECT_EQ(predicted.outputs[1].cols, 2u);
    // One row per point and one column per class, stored by columns: the first column is 1, 0, 1
    // and the second 0, 1, 0. Each leaf holds one training point of one class, so the scores are
    // whole.
    EXPECT_EQ(predicted.outputs[1].values, (std::vector<double>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(predicted.outputs[2].cols, 1u);
    // The leaf each point ended in, by the same numbering as Children: 2 is the first child of the
    // root and 3 the second.
    EXPECT_EQ(predicted.outputs[2].values, (std::vector<double>{2, 3, 2}));
  }
}

TEST(ToolboxMex, PredictFillsOnlyTheSlotsAskedFor) {
  const host::CallResult fitted = fit_call(host::matrix(2, 1, {0, 1})).run(1);
  ASSERT_FALSE(fitted.failed) << fitted.error;
  // 0 is a call whose result is not assigned. The entry still has to fill the first slot then, as
  // the host shows it as ans, so 0 and 1 both expect one output.
  for (const int nlhs : {0, 1, 2, 3}) {
    SCOPED_TRACE("nlhs " + std::to_string(nlhs));
    Call predict;
    // The model is copied in each turn because add takes ownership of what it is given, while the
    // fitted result is needed again for the next count.
    predict.text("predict").add(copy_of(fitted.arrays[0].get())).add(host::matrix(2, 1, {0.1, 0.9}));
    const host::CallResult r = predict.run(nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(nlhs > 0 ? nlhs : 1));
    EXPECT_EQ(r.outputs[0].values, (std::vector<double>{0, 1}));
  }
}

TEST(ToolboxMex, CrossValidatesAndChecksModels) {
  Call cv;
  // Four points of each class on either side of a gap, so one cut separates them and both folds
  // can hold points of both classes.
  cv.text("cv").add(host::matrix(8, 1, {0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9}));
  cv.add(host::matrix(8, 1, {1, 1, 1, 1, 2, 2, 2, 2}));
  // KFold 2 is what gives FoldError its two columns further down. Verbose is passed as a logical
  // array, so the option is also read from a class other than double.
  cv.text("KFold").scalar(2).text("MaxCuts").scalar(1).text("Verbose").add(host::logical(1, 1, {0}));
  const host::CallResult r = cv.run(1);
  ASSERT_FALSE(r.failed) << r.identifier << ": " << r.error;
  ASSERT_EQ(r.arrays.size(), 1u);
  const mxArray* result = r.arrays[0].get();
  ASSERT_TRUE(mxIsStruct(result));
  const char* const fields[] = {"Grid",  "Error", "ErrorSE",   "FoldError", "NumLeaves",
                                "Folds", "Rule",  "BestIndex", "Best",      "Model"};
  ASSERT_EQ(mxGetNumberOfFields(result), static_cast<int>(std::size(fields)));
  for (int f = 0; f < mxGetNumberOfFields(result); ++f) EXPECT_STREQ(mxGetFieldNameByNumber(result, f), fields[f]);
  const mxArray* grid = mxGetField(result, 0, "Grid");
  ASSERT_TRUE(mxIsStruct(grid));
  EXPECT_GT(mxGetM(grid), 1u) << "a struct array, one setting per element";
  EXPECT_EQ(mxGetN(grid), 1u);
  // One error per setting: the rows of Error run parallel to the elements of Grid, and the two
  // must keep the same length.
  EXPECT_EQ(mxGetM(mxGetField(result, 0, "Error")), mxGetM(grid));
  EXPECT_EQ(mxGetN(mxGetField(result, 0, "FoldError")), 2u);
  // No rule is given in the call above, so this is the default one.
  EXPECT_EQ(char_rows_of(mxGetField(result, 0, "Rule")), std::vector<std::u16string>{u"min"});
  const mxArray* model = mxGetField(result, 0, "Model");
  ASSERT_TRUE(mxIsStruct(model));

  // The model checks; a broken one fails with the caller's identifier.
  for (const char* function : {"zelkor_view", "zelkor_plot"}) {
    Call check;
    check.text("check").add(copy_of(model)).text(function);
    // A check asks for no results: success shows as a call that did not fail and brought back no
    // arrays.
    const host::CallResult good = check.run(0);
    EXPECT_FALSE(good.failed) << good.error;
    EXPECT_TRUE(good.arrays.empty());

    HostValue broken = read_host_value(model);
    // Name and value have to go together, from the same index. Removing one alone would leave a
    // record that contradicts itself, and make_host_array would throw before the check under test
    // was reached.
    broken.field_names.erase(broken.field_names.begin() + 2);  // NumFeatures
    broken.fields.erase(broken.fields.begin() + 2);
    Call bad;
    bad.text("check").add(host::Array(make_host_array(broken).release())).text(function);
    const host::CallResult refused = bad.run(0);
    EXPECT_TRUE(refused.failed);
    // The identifier carries the name handed in as the third input, not that of the check command
    // or the entry, so the user sees the function that was actually called. The loop uses two
    // names to show that it is not a fixed text.
    EXPECT_EQ(refused.identifier, std::string("zelkor:") + function + ":model");
    EXPECT_EQ(refused.error.rfind(std::string(function) + ": ", 0), 0u) << refused.error;
  }
}

struct FailureCase {
  const char* name;
  // Builds the inputs when the case runs. Many of them fit a model first, so a table of finished
  // calls would do all that work up front and keep the arrays alive through the whole test.
  std::function<Call()> call;
  int nlhs;
  const char* identifier;
  const char* message;  // a part of the message
};

// Fits the small example and hands back its model without the named field; a name that no field
// has leaves the model whole. It goes through a HostValue, where a field can be removed by erasing
// from two lists.
host::Array model_without(const char* field) {
  const host::CallResult fitted = fit_call(host::matrix(2, 1, {0, 1})).run(1);
  // at throws when the fit failed and left no arrays, which ends the test with an error. An ASSERT
  // is not possible here, since those macros need a function that returns nothing.
  HostValue model = read_host_value(fitted.arrays.at(0).get());
  for (std::size_t f = 0; f < model.field_names.size(); ++f) {
    if (model.field_names[f] == field) {
      // Both lists lose the same index and so stay parallel. After the erase the next field moves
      // into place f and is skipped by the loop, which does no harm because field names do not
      // repeat.
      model.field_names.erase(model.field_names.begin() + static_cast<std::ptrdiff_t>(f));
      model.fields.erase(model.fields.begin() + static_cast<std::ptrdiff_t>(f));
    }
  }
  return host::Array(make_host_array(model).release());
}

// Starts a call with the command's name. The result is a temporary at the call site, so chained
// inputs go through the overloads that pass the call on by moving.
Call command(const std::string& name) {
  Call call;
  call.text(name);
  return call;
}

TEST(ToolboxMex, FailuresCarryTheirIdentifiersAndLoseNothing) {
  // Failures that the entry finds itself, such as a wrong command or count of inputs and results,
  // share this identifier. The later cases expect one that names the function called and the
  // argument at fault, such as zelkor:zelkor_fit:X.
  const char* bad = "zelkor:zelkor_mex:badArgument";
  const FailureCase cases[] = {
      {"no inputs", [] { return Call(); }, 1, bad, "the first input must be a command: 'fit', 'predict', 'cv', 'ensemble', 'loss', 'importance' and 'check'"},
      {"a number as the command", [] { return Call().scalar(1); }, 1, bad, "the first input must be a command"},
      {"an empty command", [] { return command(""); }, 1, bad, "the first input must be a command"},
      {"a char matrix as the command", [] { return Call().add(host::char_rows({"fit", "cv "})); }, 1, bad,
       "the first input must be a command"},
      {"an unknown command", [] { return command("learn"); }, 1, bad,
       "unknown command 'learn'; the commands are 'fit', 'predict', 'cv', 'ensemble', 'loss', 'importance' and 'check'"},
      {"a command in capitals", [] { return command("FIT"); }, 1, bad, "unknown command 'FIT'"},
      {"a long unknown command, shortened",
       [] { return command(std::string(1000, 'x')); }, 1, bad, "unknown command 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'"},
      {"fit with two results", [] { return fit_call(host::matrix(2, 1, {0, 1})); }, 2, bad,
       "fit returns at most 1 result"},
      {"cv with two results", [] { return command("cv").add(host::matrix(2, 1, {0, 1})).add(host::matrix(2, 1, {0, 1})); },
       2, bad, "cv returns at most 1 result"},
      {"predict with four results",
       [] { return command("predict").add(model_without("")).add(host::matrix(1, 1, {0.5})); }, 4, bad,
       "predict returns at most 3 results"},
      {"check with a result", [] { return command("check").add(model_without("")).text("zelkor_view"); }, 1, bad,
       "check returns no result"},
      {"fit without y", [] { return command("fit").add(host::matrix(2, 1, {0, 1})); }, 1, bad, "too few inputs"},
      {"predict without X", [] { return command("predict").add(model_without("")); }, 1, bad, "too few inputs"},
      {"check without the function", [] { return command("check").add(model_without("")); }, 0, bad,
       "check takes a model and a function's name"},
      {"check with a number as the function",
       [] { return command("check").add(model_without("")).scalar(3); }, 0, bad, "check's function (input 3) must be a function's name"},
      {"check with a function that is no name",
       [] { return command("check").add(model_without("")).text("zelkor view"); }, 0, bad,
       "check's function (input 3) must be a function's name"},
      {"fit with an unknown option",
       [] { return fit_call(host::matrix(2, 1, {0, 1})).text("Foo").scalar(1); }, 1, "zelkor:zelkor_fit:unknownOption",
       "zelkor_fit: "},
      {"fit with a struct as X",
       [] {
         // X here is a struct that merely contains a good matrix; it must be refused as a whole
         // and not searched for numbers.
         std::vector<std::pair<std::string, host::Array>> fields;
         fields.emplace_back("X", host::matrix(2, 1, {0.2, 0.7}));
         return command("fit").add(host::structure(std::move(fields))).add(host::matrix(2, 1, {0, 1}));
       },
       1, "zelkor:zelkor_fit:X", "zelkor_fit: X must be a real n x d matrix"},
      {"fit with a function handle as y",
       [] { return command("fit").add(host::matrix(2, 1, {0.2, 0.7})).add(host::function_handle()); }, 1,
       "zelkor:zelkor_fit:y", "zelkor_fit: y must be"},
      {"fit with a cell of numbers as y",
       [] {
         // The right number of labels, but as numbers inside a cell. Such a cell reads as "other",
         // and the message still has to speak of a cell array instead of the general text used for
         // a function handle.
         std::vector<host::Array> labels;
         labels.push_back(host::scalar(0));
         labels.push_back(host::scalar(1));
         return command("fit").add(host::matrix(2, 1, {0.2, 0.7})).add(host::cell(2, 1, std::move(labels)));
       },
       1, "zelkor:zelkor_fit:y", "zelkor_fit: y as a cell array"},
      {"fit with a function handle as an option's name",
       [] { return fit_call(host::matrix(2, 1, {0, 1})).add(host::function_handle()).scalar(1); }, 1,
       "zelkor:zelkor_fit:options", "zelkor_fit: "},
      {"fit with an object as an option's value",
       [] { return fit_call(host::matrix(2, 1, {0, 1})).text("Threads").add(host::object("containers.Map")); }, 1,
       "zelkor:zelkor_fit:Threads", "zelkor_fit: Threads"},
      {"predict with a model missing a field",
       [] { return command("predict").add(model_without("Children")).add(host::matrix(1, 1, {0.5})); }, 1,
       "zelkor:zelkor_predict:model", "zelkor_predict: "},
      {"predict with a function handle as the model",
       [] { return command("predict").add(host::function_handle()).add(host::matrix(1, 1, {0.5})); }, 1,
       "zelkor:zelkor_predict:model", "zelkor_predict: "},
      {"predict with a char X", [] { return command("predict").add(model_without("")).text("0.5"); }, 1,
       "zelkor:zelkor_predict:X", "zelkor_predict: X must be a real m x 1 matrix"},
      {"cv with a struct array as X",
       [] {
         // The struct array has as many rows as y has labels, so its size gives no reason to
         // refuse it; its type has to.
         return command("cv").add(host::struct_array(2, 1, {}, {})).add(host::matrix(2, 1, {0, 1}));
       },
       1, "zelkor:zelkor_cv:X", "zelkor_cv: X must be"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The inputs are made before the count is taken. They live until the end of the turn, and some
    // need a whole fit to make, so counting first would show them as arrays lost by the call.
    const Call call = c.call();
    const std::size_t before = host::live_arrays();
    const host::CallResult r = call.run(c.nlhs);
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.identifier, c.identifier);
    // Looks for a part of the message, so a case can name the words that matter and leave out the
    // rest, which may hold details of the input.
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.arrays.empty());
    EXPECT_EQ(host::live_arrays(), before) << "every array the call made is freed";
  }
}

// A call that succeeds keeps its results and nothing else.
TEST(ToolboxMex, ACallLeavesOnlyItsResults) {
  // The inputs exist before the count and outlive the last check, so they cancel out and the
  // difference is due to the call's results.
  const Call fit = fit_call(host::matrix(2, 1, {0, 1}));
  const std::size_t before = host::live_arrays();
  {
    const host::CallResult r = fit.run(1);
    ASSERT_FALSE(r.failed) << r.error;
    // While r is alive its arrays count as live. Without this check the test would also pass if
    // the results were not counted at all, and the equality after the block would prove little.
    EXPECT_GT(host::live_arrays(), before);
  }
  EXPECT_EQ(host::live_arrays(), before);
}

// ---- The standalone host's arrays.

TEST(StandaloneHost, NumericClassesHoldTheirOwnTypes) {
  // One row per conversion: the class asked for, its name and bytes per element, the number given
  // and the number the array must then hold.
  struct Case {
    mxClassID id;
    const char* name;
    std::size_t bytes;
    double given;
    double held;  // rounded half away from 0, saturated; NaN to 0
  };
  // The integer cases pick values at the edges of the rule: 300 is cut to 127 in int8, -2.5 goes
  // to -3 and 2.5 to 3, while 1.4 goes down to 1. A single holds the nearest float, so 0.1 reads
  // back as 0.1f widened to double, and a logical turns any other number than 0, here -2, into 1.
  const Case cases[] = {
      {mxINT8_CLASS, "int8", 1, 300, 127},       {mxINT8_CLASS, "int8", 1, -2.5, -3},
      {mxUINT8_CLASS, "uint8", 1, -3, 0},        {mxUINT8_CLASS, "uint8", 1, 2.5, 3},
      {mxINT16_CLASS, "int16", 2, -1e9, -32768}, {mxUINT16_CLASS, "uint16", 2, 70000, 65535},
      {mxINT32_CLASS, "int32", 4, std::nan(""), 0}, {mxUINT32_CLASS, "uint32", 4, 1.4, 1},
      {mxINT64_CLASS, "int64", 8, -1e300, -9223372036854775808.0}, {mxUINT64_CLASS, "uint64", 8, 1e300, 18446744073709551615.0},
      {mxSINGLE_CLASS, "single", 4, 0.1, static_cast<double>(0.1f)}, {mxDOUBLE_CLASS, "double", 8, 0.1, 0.1},
      {mxLOGICAL_CLASS, "logical", sizeof(mxLogical), -2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.given));
    const host::Array array = host::numeric(c.id, {1, 1}, {c.given});
    EXPECT_EQ(mxGetClassID(array.get()), c.id);
    EXPECT_STREQ(mxGetClassName(array.get()), c.name);
    EXPECT_EQ(mxGetElementSize(array.get()), c.bytes);
    // Logical is a class apart: it is not numeric, although its elements can be read as numbers.
    EXPECT_EQ(mxIsNumeric(array.get()), c.id != mxLOGICAL_CLASS);
    EXPECT_EQ(mxIsLogical(array.get()), c.id == mxLOGICAL_CLASS);
    EXPECT_EQ(mxIsDouble(array.get()), c.id == mxDOUBLE_CLASS);
    // The value comes back as a double. For uint64 the largest integer, 18446744073709551615, has
    // no exact double; both the array's value and the literal in the table round to 2^64, so they
    // compare equal.
    EXPECT_EQ(mxGetScalar(array.get()), c.held);
    EXPECT_NE(mxGetData(array.get()), nullptr);
    if (c.id != mxDOUBLE_CLASS) {
      // The pointer is to doubles, so for any other class it would read the elements with the
      // wrong width. The standalone host throws instead of returning such a pointer.
      EXPECT_THROW(mxGetPr(array.get()), std::invalid_argument);
    }
  }
  const host::Array made(mxCreateNumericMatrix(2, 3, mxINT32_CLASS, mxREAL));
  EXPECT_EQ(mxGetNumberOfElements(made.get()), 6u);
  // A newly made numeric array starts out as zeros, so code may fill just the elements that
  // differ.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(static_cast<const int32_t*>(mxGetData(made.get()))[k], 0);
  EXPECT_THROW(mxGetLogicals(made.get()), std::invalid_argument);
  // The two accessors answer a wrong class differently: asking for logicals throws, asking for
  // characters gives null.
  EXPECT_EQ(mxGetChars(made.get()), nullptr);
}

TEST(StandaloneHost, ShapesKeepTwoDimensionsAndDropTrailingOnes) {
  struct Case {
    std::vector<mwSize> given;
    std::vector<mwSize> kept;
    // What mxGetM and mxGetN must say: the first dimension, and the product of all the others.
    std::size_t m, n;
  };
  // Ones at the end go, down to two dimensions, while a 1 in between stays: {2, 3, 1, 1} becomes
  // {2, 3}, but {2, 1, 4} is kept, with n = 1 * 4 = 4. A lone 5 is filled up to {5, 1}. An array
  // with no rows still reports its columns, so {0, 3, 2} has n = 6.
  const Case cases[] = {
      {{2, 3, 1, 1}, {2, 3}, 2, 3}, {{2, 1, 4}, {2, 1, 4}, 2, 4}, {{0, 3, 2}, {0, 3, 2}, 0, 6},
      {{5}, {5, 1}, 5, 1},          {{3, 0}, {3, 0}, 3, 0},
  };
  for (const Case& c : cases) {
    const host::Array array(mxCreateNumericArray(c.given.size(), c.given.data(), mxDOUBLE_CLASS, mxREAL));
    EXPECT_EQ(std::vector<mwSize>(mxGetDimensions(array.get()),
                                  mxGetDimensions(array.get()) + mxGetNumberOfDimensions(array.get())),
              c.kept);
    EXPECT_EQ(mxGetM(array.get()), c.m);
    EXPECT_EQ(mxGetN(array.get()), c.n);
    // One dimension of 0 is enough to make the array empty, whatever the others are.
    EXPECT_EQ(mxIsEmpty(array.get()), c.m * c.n == 0);
  }
}

TEST(StandaloneHost, CharsAreUtf16InsideAndUtf8Outside) {
  // The longest row sets the width, here 2, and shorter ones are filled with spaces. Width is
  // counted in UTF-16 units, so the accented letter takes one place although it is two bytes
  // outside.
  const host::Array matrix = host::char_rows({"ab", u8"\u00e9", ""});
  EXPECT_EQ(mxGetM(matrix.get()), 3u);
  EXPECT_EQ(mxGetN(matrix.get()), 2u);
  EXPECT_EQ(char_rows_of(matrix.get()), (std::vector<std::u16string>{u"ab", u"\u00e9 ", u"  "}));
  char buffer[16];
  EXPECT_EQ(mxGetString(matrix.get(), buffer, sizeof buffer), 0);
  // The first column is a, é and a space, the second b and two spaces; written one after the other
  // they give this text. A return of 0 from mxGetString means that all of it fitted.
  EXPECT_STREQ(buffer, u8"a\u00e9 b  ") << "column after column";

  const host::Array wide = host::text(u8"\u00e9\U0001F600");
  EXPECT_EQ(mxGetN(wide.get()), 3u) << "a surrogate pair is two characters";
  EXPECT_EQ(mxGetString(wide.get(), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, u8"\u00e9\U0001F600");
  // The whole text needs 2 + 4 bytes and the closing zero, 7 in all. With 4 bytes, 3 are left for
  // text: the first character fits, the second does not and is left out entirely, and the return
  // of 1 reports the cut.
  EXPECT_EQ(mxGetString(wide.get(), buffer, 4), 1) << "too small";
  EXPECT_STREQ(buffer, u8"\u00e9") << "never half a character";

  // The literal is split because b is a hexadecimal digit and would otherwise become part of the
  // escape. The byte 0xff cannot occur in UTF-8, so it turns into the replacement character U+FFFD
  // while its neighbours stay.
  const host::Array broken = host::text("a\xff" "b");
  EXPECT_EQ(char_rows_of(broken.get()), std::vector<std::u16string>{u"a\ufffdb"});
  // The length is given because a string made from the literal alone would stop at the zero; the
  // array must keep all three characters.
  const host::Array with_nul = host::text(std::string("a\0b", 3));
  EXPECT_EQ(mxGetN(with_nul.get()), 3u);
  // An array that is not char is reported by the return of 1, and the buffer is made an empty
  // string, so the text of the previous call does not stay behind in it.
  EXPECT_EQ(mxGetString(host::scalar(1).get(), buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
}

TEST(StandaloneHost, CellsAndStructsOwnWhatIsSetInThem) {
  const std::size_t before = host::live_arrays();
  {
    const char* names[] = {"A", "B"};
    // 2 x 3 gives six elements of two fields each, all unset at first. Elements are addressed by
    // one index that runs down the columns, from 0 to 5.
    host::Array record(mxCreateStructMatrix(2, 3, 2, names));
    EXPECT_EQ(mxGetM(record.get()), 2u);
    EXPECT_EQ(mxGetN(record.get()), 3u);
    EXPECT_EQ(mxGetNumberOfFields(record.get()), 2);
    EXPECT_EQ(mxGetFieldNumber(record.get(), "B"), 1);
    EXPECT_EQ(mxGetFieldNumber(record.get(), "C"), -1);
    EXPECT_EQ(mxGetFieldNameByNumber(record.get(), 2), nullptr);
    // From here on the struct owns the scalar, so it is not freed separately. Index 5 is the last
    // element.
    mxSetField(record.get(), 5, "B", mxCreateDoubleScalar(4));
    mxSetFieldByNumber(record.get(), 0, 0, mxCreateCellMatrix(1, 2));
    // The cell is reached through the struct that already owns it, and the text goes into its
    // second place. Setting works at any depth this way, without taking the inner array out.
    mxSetCell(mxGetField(record.get(), 0, "A"), 1, mxCreateString("x"));
    EXPECT_EQ(mxGetScalar(mxGetFieldByNumber(record.get(), 5, 1)), 4.0);
    EXPECT_EQ(mxGetField(record.get(), 4, "B"), nullptr) << "unset";
    EXPECT_EQ(mxGetField(record.get(), 6, "B"), nullptr) << "past the end";
    EXPECT_EQ(mxGetField(record.get(), 0, "C"), nullptr) << "no such field";
    // Reading a missing field gives null, but setting one throws. The value passed is null, so a
    // refused call leaves no array without an owner.
    EXPECT_THROW(mxSetField(record.get(), 0, "C", nullptr), std::invalid_argument);
    EXPECT_THROW(mxGetCell(record.get(), 0), std::invalid_argument);
    const mxArray* cell = mxGetField(record.get(), 0, "A");
    EXPECT_EQ(mxGetCell(cell, 0), nullptr);
    EXPECT_TRUE(mxIsChar(mxGetCell(cell, 1)));
    EXPECT_EQ(mxGetCell(cell, 2), nullptr);
    // The cell has the places 0 and 1. As with fields, reading past the end gives null while
    // writing there is refused.
    EXPECT_THROW(mxSetCell(mxGetField(record.get(), 0, "A"), 2, nullptr), std::invalid_argument);
    // The four are the struct, the scalar in B, the cell in A and the text inside that cell. Unset
    // fields and places do not count as arrays.
    EXPECT_EQ(host::live_arrays(), before + 4);
  }
  EXPECT_EQ(host::live_arrays(), before) << "freeing the struct frees what it holds";
}

// A small entry for the next test, with the signature the host calls. It ignores the counts and
// writes two result slots, so it may only be called with nlhs of at least 2. The arrays it puts
// into plhs are left for the host to own.
void returns_a_struct_and_a_logical(int, mxArray* plhs[], int, const mxArray*[]) {
  const char* names[] = {"Name"};
  plhs[0] = mxCreateStructMatrix(1, 1, 1, names);
  mxSetField(plhs[0], 0, "Name", mxCreateString("tree"));
  plhs[1] = mxCreateLogicalMatrix(1, 2);
  // The first element is not written and keeps the false it was created with, which the test
  // expects as the 0 in front of the 1.
  mxGetLogicals(plhs[1])[1] = true;
}

TEST(StandaloneHost, ACallKeepsItsResultArrays) {
  const host::CallResult r = host::call(returns_a_struct_and_a_logical, 2, {});
  ASSERT_FALSE(r.failed);
  ASSERT_EQ(r.arrays.size(), 2u);
  // Each result appears twice in a CallResult: in outputs as plain rows, columns and numbers, and
  // in arrays as the array itself, at the same index.
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_TRUE(r.outputs[0].values.empty()) << "a struct has no numbers";
  EXPECT_EQ(r.outputs[1].values, (std::vector<double>{0, 1}));
  // The struct and the text in its field are still readable after the entry has returned, because
  // r owns the result and with it what the result holds.
  EXPECT_EQ(char_rows_of(mxGetField(r.arrays[0].get(), 0, "Name")), std::vector<std::u16string>{u"tree"});
  EXPECT_TRUE(mxIsLogical(r.arrays[1].get()));
}

}  // namespace

// Types and conversions: numeric values of operands, doubles compared to a
// number of digits, the type mappings, column values made operands, and
// company-number specifications and sets.
#include <gtest/gtest.h>

#include "../qp_tree.h"
#include "qp/qp_eval.h"
#include "qp/qp_types.h"
#include "qp/qp_valset.h"

namespace {

using zt::QpTree;

// The number of digits comes back beside the value: a long counts as 6 digits, a double brings its
// own. Conversion to a long drops the fraction towards zero, so -2.7 becomes -2.
TEST(Types, NumericValues) {
    QpTree t;
    int digits = 0;
    EXPECT_DOUBLE_EQ(get_dbl_value(t.lng(7), &digits), 7.0);
    EXPECT_EQ(digits, 6);
    EXPECT_DOUBLE_EQ(get_dbl_value(t.dbl(1.5, 2), &digits), 1.5);
    EXPECT_EQ(digits, 2);
    EXPECT_EQ(get_bs4_value(t.dbl(-2.7, 2)), -2);
    EXPECT_EQ(get_bs4_value(t.dbl(1e12, 2)), INT32_MAX);  // clamped, never undefined
    EXPECT_EQ(t.q->error_nr, 0);
    // The result -1 is also a valid number, so a caller can recognise the failure only by the
    // error on the query.
    EXPECT_EQ(get_bs4_value(t.str("x")), -1);
    EXPECT_EQ(t.error(), "Illegal type 33 for get_bs4_value");
    EXPECT_FLOAT_EQ(qp_operand_float(t.lng(3)), 3.0f);
    EXPECT_EQ(qp_arith_kind(QP_LONG, QP_LONG), QP_LONG);
    EXPECT_EQ(qp_arith_kind(QP_LONG, QP_DOUBLE), QP_DOUBLE);
}

// The result is the sign of x against y, once differences too small for the given digits are
// ignored. With 2 digits, 1.004 equals 1.0 but 1.006 is greater. The borderline pairs 1.005 with
// 1.01 and, at 0 digits, -2.5 with -3.0 count as equal. A digit count of -1 still has a tolerance:
// it accepts 3.0000001 as 3.0, which 8 digits do not.
TEST(Types, CmpDblDigits) {
    struct {
        int digits;
        double x, y;
        int expected;
    } cases[] = {
        {2, 1.004, 1.0, 0}, {2, 1.006, 1.0, 1}, {2, 1.0, 1.006, -1}, {2, 1.005, 1.01, 0},
        {-1, 3.0000001, 3.0, 0}, {8, 3.0000001, 3.0, 1}, {0, -2.5, -3.0, 0}, {255, 1.0, 1.0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cmp_dbl_digits(c.digits, c.x, c.y), c.expected) << c.digits << " " << c.x;
}

// The tables hold pairs of input and expected output. In the first, 33 is the kind of a text, 34
// of a long and 35 of a double. A type without an entry gives 0 and records an error on the query.
TEST(Types, Mappings) {
    QpTree t;
    const int qp[][2] = {{1, 34}, {2, 34}, {3, 34}, {4, 35}, {5, 35}, {6, 33}, {7, 34}, {8, 33}, {9, 33}, {12, 34}, {13, 33}};
    for (auto& m : qp) EXPECT_EQ(dbstype_to_qptype(m[0]), m[1]) << m[0];
    EXPECT_EQ(dbstype_to_qptype(10), 0);
    EXPECT_EQ(t.error(), "Undefined type 10 in dbstype_to_qptype\n");
    const int rds[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 6}, {8, 0}, {9, 0}};
    for (auto& m : rds) EXPECT_EQ(rdstype_to_dbstype(m[0]), m[1]) << m[0];
    const int cost[][2] = {{1, 3}, {2, 4}, {3, 5}, {4, 5}, {5, 6}, {9, 8}};
    for (auto& m : cost) EXPECT_EQ(qp_cost_class(m[0]), m[1]) << m[0];
    EXPECT_EQ(get_qp_type_detail(t.lng(1)), 6);
    EXPECT_EQ(get_qp_type_detail(t.str("a")), 8);
    EXPECT_EQ(get_qp_type_detail(t.lng_set({})), 4);
    EXPECT_EQ(get_qp_type_detail(t.list({t.lng(1), t.lng(2)})), 5);
    EXPECT_EQ(get_qp_type_detail(t.sub(153, t.lng(1), t.lng(2))), 7);
    EXPECT_EQ(get_qp_type_class(t.dbl(1, 2)), 3);
    EXPECT_EQ(get_qp_type_class(t.str("a")), 2);
    QPS_TABLE* tab = t.tables(1);
    EXPECT_EQ(get_qp_type_detail(t.column(tab, t.dd_column("n", 6, 4), "abcd", 6)), 9);
    // Differs from the line above only in the dictionary type, 9 instead of 6, so the detail
    // follows the column's declaration and not the type given for its value.
    EXPECT_EQ(get_qp_type_detail(t.column(tab, t.dd_column("n", 9, 4), "abcd", 6)), 8);
}

// A kind without a type detail is traced and answers "none"; the query
// carries on (no error is recorded).
TEST(Types, AnUnexpectedKindHasNoDetailAndNoError) {
    QpTree t;
    // The answer 4 is also that of a value set, so a caller cannot recognise an unexpected kind by
    // the number.
    EXPECT_EQ(get_qp_type_detail(t.op(QP_FILL_CHK)), 4);
    EXPECT_EQ(get_qp_type_class(t.op(QP_FILL_CHK)), 4);
    EXPECT_EQ(t.q->error_nr, 0);
    const std::string log = t.run.log();
    EXPECT_NE(log.find("Unexpected type 77 in get_qp_type_detail()\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Illegal condition at qp_types:"), std::string::npos) << log;
}

// So does a match kind without a cost class: the dearest class, 8.
TEST(Types, AnUnknownMatchKindIsTheDearestCostClassAndNoError) {
    QpTree t;
    // These kinds lie on both sides of the known range 1 to 5, with 6 as the first one above it.
    for (int kind : {0, 6, -1}) EXPECT_EQ(qp_cost_class(kind), 8) << kind;
    EXPECT_EQ(t.q->error_nr, 0);
    EXPECT_NE(t.run.log().find("Illegal condition at qp_types:"), std::string::npos) << t.run.log();
}

TEST(Types, ColumnValuesBecomeOperands) {
    QpTree t;
    QPoperand v{};
    char b[8];
    dbs_row_put_long(b, -5);
    ASSERT_EQ(zdbcol_to_iqcol(3, nullptr, 4, &v, b), 0);
    EXPECT_EQ(v.kind, QP_LONG);
    EXPECT_EQ(v.value.l, -5);
    // Read as a signed char this byte would be -56.
    b[0] = static_cast<char>(200);
    ASSERT_EQ(zdbcol_to_iqcol(1, nullptr, 1, &v, b), 0);
    EXPECT_EQ(v.value.l, 200);  // chr is unsigned
    dbs_row_put_double(b, 2.25);
    // For a double the third argument is the number of digits the operand gets; for the other
    // types here it is the size in bytes.
    ASSERT_EQ(zdbcol_to_iqcol(5, nullptr, 2, &v, b), 0);
    ASSERT_EQ(v.kind, QP_DOUBLE);
    EXPECT_DOUBLE_EQ(v.value.d->value, 2.25);
    EXPECT_EQ(v.value.d->digits, 2);
    // A text longer than any fixed working buffer, into a small cell.
    std::string long_text(7000, 'x');
    char small[4];
    // The cell starts with 4 bytes of its own. The text of 7000 does not fit, so the cell must end
    // up pointing to other memory, and the caller has to read it through the cell, not through the
    // original buffer.
    QpValueCell cell{small, 4, nullptr, nullptr};
    ASSERT_EQ(zdbcol_to_iqcol(6, &cell, 7000, &v, long_text.data()), 0);
    EXPECT_EQ(strlen(v.value.s), 7000u);
    EXPECT_NE(cell.text, small);
    EXPECT_EQ(zdbcol_to_iqcol(6, nullptr, 0, &v, "x"), -1);
    EXPECT_EQ(t.error(), "Size = 0 in zdbcol_to_iqcol\n");
    qs_clear_error();
    // Raw bytes are refused here, although define_operand accepts the same type further down.
    EXPECT_EQ(zdbcol_to_iqcol(8, nullptr, 2, &v, "ab"), -1);
    EXPECT_EQ(t.error(), "Converting dbs type 8 to qp type 0 not allowed\n");
    // define_operand terminates raw bytes too; a double keeps none of its
    // column's declared digits (it compares at its value).
    ASSERT_EQ(define_operand("ab\x01", 8, 3, nullptr, &v, nullptr), 0);
    EXPECT_EQ(std::string(v.value.s), "ab\x01");
    dbs_column* c = t.dd_column("price", 5, 8);
    c->diga = 3;
    dbs_row_put_double(b, 1.5);
    ASSERT_EQ(define_operand(b, 5, 8, nullptr, &v, c), 0);
    EXPECT_EQ(v.value.d->value, 1.5);
    EXPECT_EQ(v.value.d->digits, 255);
    // Type 13 has an operand kind in the mapping table, but that alone does not make its values
    // convertible.
    EXPECT_EQ(define_operand(b, 13, 8, nullptr, &v, nullptr), -1);
}

TEST(Types, CompnrSpecifications) {
    QpTree t;
    RDS* set = qp_set_open_lng(0);
    // The repeated 001 is dropped while the set is filled, which leaves two entries.
    ASSERT_EQ(qp_compnr_spec_add(set, "001,002,001"), 0);
    ASSERT_EQ(qp_set_count(set), 2);
    qp_set_rewind(set);
    QpSetRow row(set);
    EXPECT_EQ(qp_set_row_long(set, qp_set_fetch(set, row.data())), 1);
    EXPECT_EQ(qp_set_row_long(set, qp_set_fetch(set, row.data())), 2);
    EXPECT_EQ(qp_set_fetch(set, row.data()), nullptr);
    // Each number must have exactly three digits, with a single comma between two numbers and none
    // at the end. "001,02" shows that the check covers the later numbers as well as the first.
    for (const char* bad : {"1,2", "001;002", "001,", "0a1", "001,02"}) {
        qs_clear_error();
        EXPECT_EQ(qp_compnr_spec_add(set, bad), -1) << bad;
        EXPECT_EQ(t.error(), std::string("Incorrect format for companynr specification: '") + bad + "'");
    }
    // Three answers: 0 when the number is listed, 1 when it is not, and -1 when the text is
    // malformed.
    EXPECT_EQ(CmpComp(10, "001,010,100"), 0);
    EXPECT_EQ(CmpComp(11, "001,010,100"), 1);
    EXPECT_EQ(CmpComp(11, ""), 1);
    EXPECT_EQ(CmpComp(11, "001/010"), -1);
    // A set from a specification, a number and a set of shorts: ascending, no duplicates.
    RDS* filled = qp_set_open_lng(0);
    // Two shorts, 7 and 1, high byte first. The 1 also occurs in the text "009,001", so merging
    // the sources has to remove a duplicate and sort the rest.
    QPoperand* shorts = t.set(t.image(2, 2, std::string("\x00\x07\x00\x01", 4)));
    // The list of operands ends with a null pointer, not with a count.
    QPoperand* ops[] = {t.str("009,001"), t.lng(4), shorts, nullptr};
    ASSERT_EQ(qp_fill_compnr_set(filled, ops), 0);
    std::vector<int> got;
    qp_set_rewind(filled);
    QpSetRow buffer(filled);
    while (const char* row = qp_set_fetch(filled, buffer.data())) got.push_back(qp_set_row_long(filled, row));
    EXPECT_EQ(got, (std::vector<int>{1, 4, 7, 9}));
    // A double is refused even when its value is a whole number.
    QPoperand* wrong[] = {t.dbl(1, 2), nullptr};
    qs_clear_error();
    EXPECT_EQ(qp_fill_compnr_set(filled, wrong), -1);
    EXPECT_EQ(t.error(), "Expected LONG for compnr, found type 35\n");
    // A set of texts is refused too, although "001" given directly as a text operand would be
    // accepted.
    QPoperand* texts[] = {t.set(t.image(6, 3, "001")), nullptr};
    qs_clear_error();
    EXPECT_EQ(qp_fill_compnr_set(filled, texts), -1);
    EXPECT_EQ(t.error(), "Expected SetOfLONG for compnr\n");
    // A kept set is only rewound; another one is refilled.
    QPoperand* op = t.op(QP_COMPNR_OPER);
    op->value.compnr = t.make<QpCompnrOper>();
    ASSERT_EQ(qp_compnr_spec_set(op, "003", 1), 0);
    // The first call marked the set as kept, so this one succeeds but ignores its text: the set
    // still holds only 3, hence the count of 1.
    ASSERT_EQ(qp_compnr_spec_set(op, "004,005", 1), 0);
    EXPECT_EQ(qp_set_count(op->value.compnr->allowed), 1);
    op->value.compnr->allowed->flags &= ~static_cast<uint32_t>(RDS_KEPT);
    // With the mark gone the old content is replaced, not extended: 4 and 5 make two entries,
    // where adding them to the 3 would give three.
    ASSERT_EQ(qp_compnr_spec_set(op, "004,005", 0), 0);
    EXPECT_EQ(qp_set_count(op->value.compnr->allowed), 2);
}

}  // namespace

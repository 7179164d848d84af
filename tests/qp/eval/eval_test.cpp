// Condition evaluation on hand-built leaves: comparisons of values and
// lists, BETWEEN, LIKE, IN over value sets, arithmetic, substrings and
// array elements, the company-number check, and the errors that reach the
// query.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "../qp_tree.h"
#include "dbsbase/err/dbs_errno.h"
#include "qp/qp_eval.h"
#include "qp/qp_valset.h"
#include "platform/vmc/uni_bridge.h"
#include "../latin1_locale.h"

namespace {

using zt::QpTree;

// The leaf is a builder rather than a finished node, since its operands are made by a QpTree and
// the loop makes a new tree for each case. The expected value is what eval_expression returns: 0
// when the condition holds and 1 when it does not.
struct Case {
    const char* name;
    std::function<QpEvalNode*(QpTree&)> leaf;
    int expected;
};

// Wraps an operand as a company-number specification. The inner operand may be a text such as
// "001,002", a single number or a value set; the cases below use each of these forms. The tree
// makes the specification block, so the caller has nothing to free.
QPoperand* compnr(QpTree& t, QPoperand* inner) {
    QPoperand* o = t.op(QP_COMPNR_OPER);
    o->value.compnr = t.make<QpCompnrOper>();
    o->value.compnr->operand = inner;
    return o;
}

// A result of 1 also stands for "unknown". With NULL on the left, both IN and NOT IN give 1, and
// so does NOT BETWEEN, so a negated operator must not be computed by flipping the result of the
// plain one.
TEST(Eval, ConditionTable) {
    // Operators without a constant appear as plain numbers whose meaning the case name gives, for
    // instance 1 for =, 17 for BETWEEN and 153 for division. A changed operator number therefore
    // shows up here as a wrong result, not as a compile error.
    const Case cases[] = {
        {"long = double within 6 digits", [](QpTree& t) { return t.leaf(1, t.lng(3), t.dbl(3.0000001, 6)); }, 0},
        {"double = double with 8 digits", [](QpTree& t) { return t.leaf(1, t.dbl(3, 8), t.dbl(3.0000001, 8)); }, 1},
        {"<> with NULL", [](QpTree& t) { return t.leaf(2, t.lng(1), t.null()); }, 1},
        {"= with NULL bind", [](QpTree& t) { return t.leaf(1, t.bind(t.null()), t.lng(1)); }, 1},
        {"text = padded text", [](QpTree& t) { return t.leaf(1, t.str("AB"), t.str("AB  ")); }, 0},
        {"text < text", [](QpTree& t) { return t.leaf(5, t.str("AB"), t.str("AC")); }, 0},
        {"(1,4) #< (1,5): first parts equal",
         [](QpTree& t) { return t.leaf(9, t.list({t.lng(1), t.lng(4)}), t.list({t.lng(1), t.lng(5)})); }, 1},
        {"(1,4) < (1,5) lexicographically",
         [](QpTree& t) { return t.leaf(5, t.list({t.lng(1), t.lng(4)}), t.list({t.lng(1), t.lng(5)})); }, 0},
        {"(2,9) #> (1,5)",
         [](QpTree& t) { return t.leaf(7, t.list({t.lng(2), t.lng(9)}), t.list({t.lng(1), t.lng(5)})); }, 0},
        {"(1,NULL) = (1,5)",
         [](QpTree& t) { return t.leaf(1, t.list({t.lng(1), t.null()}), t.list({t.lng(1), t.lng(5)})); }, 1},
        {"1 BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(17, t.lng(1), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 0},
        {"5 BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(17, t.lng(5), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 0},
        {"6 BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(17, t.lng(6), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 1},
        {"0 NOT BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(20, t.lng(0), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 0},
        {"6 NOT BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(20, t.lng(6), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 0},
        {"3 NOT BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(20, t.lng(3), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 1},
        {"NULL NOT BETWEEN 1 AND 5", [](QpTree& t) { return t.leaf(20, t.null(), t.sub(QP_RNG, t.lng(1), t.lng(5))); }, 1},
        {"abc LIKE a% (SQL)", [](QpTree& t) { return t.leaf(QP_LIKE2, t.str("abc"), t.str("a%")); }, 0},
        {"abc NOT LIKE a_ (SQL)", [](QpTree& t) { return t.leaf(QP_NOT_LIKE2, t.str("abc"), t.str("a_")); }, 0},
        {"a%c LIKE a!%c escape !",
         [](QpTree& t) { return t.leaf(QP_LIKE2, t.str("a%c"), t.sub(QP_LIKE2, t.str("a!%c"), t.str("!"))); }, 0},
        {"abc LIKE ^a.c (regex)", [](QpTree& t) { return t.leaf(11, t.str("abc"), t.str("^a.c$")); }, 0},
        {"NULL NOT LIKE x", [](QpTree& t) { return t.leaf(QP_NOT_LIKE2, t.null(), t.str("x")); }, 1},
        {"IN an empty set", [](QpTree& t) { return t.leaf(QP_IN, t.lng(1), t.lng_set({})); }, 1},
        {"NOT IN an empty set", [](QpTree& t) { return t.leaf(QP_NOT_IN, t.lng(1), t.lng_set({})); }, 0},
        {"NULL IN", [](QpTree& t) { return t.leaf(QP_IN, t.null(), t.lng_set({1})); }, 1},
        {"NULL NOT IN", [](QpTree& t) { return t.leaf(QP_NOT_IN, t.null(), t.lng_set({1})); }, 1},
        {"3 IN {1,3}", [](QpTree& t) { return t.leaf(QP_IN, t.lng(3), t.lng_set({1, 3})); }, 0},
        {"3.0 IN {1,3} (lng set)", [](QpTree& t) { return t.leaf(QP_IN, t.dbl(3.0, 2), t.lng_set({1, 3})); }, 0},
        {"AB IN {AB  } of width 4",
         [](QpTree& t) { return t.leaf(QP_IN, t.str("AB"), t.set(t.image(6, 4, "AB  XY  "))); }, 0},
        {"ABCDE IN a set of width 4",
         [](QpTree& t) { return t.leaf(QP_IN, t.str("ABCDE"), t.set(t.image(6, 4, "ABCD"))); }, 1},
        {"AB IN {ABC }", [](QpTree& t) { return t.leaf(QP_IN, t.str("AB"), t.set(t.image(6, 4, "ABC "))); }, 1},
        {"1.25 IN a dbl set",
         [](QpTree& t) {
             char b[8];
             // The stored value is deliberately not the one searched for. The left operand has 2
             // digits, and 1.251 differs from 1.25 by only 0.001, less than half of 0.01, so the
             // two count as equal.
             dbs_row_put_double(b, 1.251);
             // The length 8 is passed explicitly because the bytes of a double may include zeros,
             // at which a string built from a plain pointer would end.
             return t.leaf(QP_IN, t.dbl(1.25, 2), t.set(t.image(5, 8, std::string(b, 8))));
         },
         0},
        {"7 / 2 = 3.5", [](QpTree& t) { return t.leaf(1, t.sub(153, t.lng(7), t.lng(2)), t.dbl(3.5, 6)); }, 0},
        {"7 \\ 2 = 1", [](QpTree& t) { return t.leaf(1, t.sub(154, t.lng(7), t.lng(2)), t.lng(1)); }, 0},
        {"NULL + 1 = 1", [](QpTree& t) { return t.leaf(1, t.sub(150, t.null(), t.lng(1)), t.lng(1)); }, 1},
        {"a & b = ab", [](QpTree& t) { return t.leaf(1, t.sub(155, t.str("a"), t.str("b")), t.str("ab")); }, 0},
        {"compnr 2 in 001,002", [](QpTree& t) { return t.leaf(QP_COMPNR_CHK, t.lng(2), compnr(t, t.str("001,002"))); }, 0},
        {"compnr 3 in 001,002", [](QpTree& t) { return t.leaf(QP_COMPNR_CHK, t.lng(3), compnr(t, t.str("001,002"))); }, 1},
        {"compnr 3 = 3", [](QpTree& t) { return t.leaf(QP_COMPNR_CHK, t.lng(3), compnr(t, t.lng(3))); }, 0},
        {"compnr 4 in {1,4}", [](QpTree& t) { return t.leaf(QP_COMPNR_CHK, t.lng(4), compnr(t, t.lng_set({1, 4}))); }, 0},
    };
    for (const Case& c : cases) {
        // A new tree for each case keeps an error or a cached pattern of one case from influencing
        // the next.
        QpTree t;
        EXPECT_EQ(eval_expression(c.leaf(t)), c.expected) << c.name << " " << t.error();
        // Checked apart from the result, because 1 is also the normal answer for NULL operands and
        // must not leave an error on the query.
        EXPECT_EQ(t.q->error_nr, 0) << c.name << " " << t.error();
    }
}

// Errors give -1 and reach the query with their text.
TEST(Eval, ErrorsReachTheQuery) {
    // The text is looked for as a part of the query's message, so a row may give just the start of
    // a longer message.
    struct Err {
        const char* name;
        std::function<QpEvalNode*(QpTree&)> leaf;
        const char* text;
    };
    const Err cases[] = {
        {"dangling escape", [](QpTree& t) { return t.leaf(QP_LIKE2, t.str("a"), t.str("a\\")); }, "Invalid escape sequence"},
        {"7 \\ 0", [](QpTree& t) { return t.leaf(1, t.sub(154, t.lng(7), t.lng(0)), t.lng(1)); }, "Modulo 0 in expression"},
        {"7.5 \\ 0.2", [](QpTree& t) { return t.leaf(1, t.sub(154, t.dbl(7.5, 2), t.dbl(0.2, 2)), t.lng(1)); },
         "Modulo 0 in expression"},
        {"1 / 0", [](QpTree& t) { return t.leaf(1, t.sub(153, t.lng(1), t.lng(0)), t.lng(1)); }, "Divide by 0 in expression"},
        {"IN a long", [](QpTree& t) { return t.leaf(QP_IN, t.lng(1), t.lng(2)); }, "Incorrect operand2 for IN operator (34)"},
        {"text & long", [](QpTree& t) { return t.leaf(1, t.sub(155, t.str("a"), t.lng(1)), t.str("a")); }, "Expected string type\n"},
        {"BETWEEN without bounds", [](QpTree& t) { return t.leaf(17, t.lng(1), t.lng(2)); }, ""},
        {"bad specification", [](QpTree& t) { return t.leaf(QP_COMPNR_CHK, t.lng(3), compnr(t, t.str("001;002"))); }, ""},
        {"unknown operator", [](QpTree& t) { return t.leaf(99, t.lng(1), t.lng(1)); },
         "Should not come here qp_eval_expr:"},
    };
    for (const Err& c : cases) {
        QpTree t;
        QpEvalNode* leaf = c.leaf(t);
        // Evaluated before the branch below, since both branches read the error text that this
        // call leaves on the query.
        int r = eval_expression(leaf);
        // A bad specification does not hold; everything else is an error.
        if (std::string(c.name) == "bad specification") {
            // The result alone looks like an ordinary condition that does not hold. A caller can
            // tell a malformed specification from a number that is not listed only by looking at
            // the query's error.
            EXPECT_EQ(r, 1) << c.name;
            EXPECT_EQ(t.error(), "Incorrect format for companynr specification: '001;002'");
        } else {
            EXPECT_EQ(r, -1) << c.name;
            EXPECT_NE(t.error().find(c.text), std::string::npos) << c.name << ": " << t.error();
        }
        EXPECT_NE(t.q->error_nr, 0) << c.name;
    }
}

// A WHERE read from the wire: literal binds, a host variable, a sum, an SQL
// LIKE and an IN over a value set.
TEST(Eval, ConditionsReadFromTheWire) {
    // The last condition, host variable = 5, decides the outcome. The others hold in both rounds:
    // 1 + 2 = 3, "abc" LIKE "a%", and 2 is in {1, 2}. With 5 the AND list gives 0, with 6 it gives
    // 1.
    for (int host : {5, 6}) {
        zt::QpRun run(0);
        zt::QueryTokens t;
        t.sel().hostvar(1).where().tok(QP_AND);
        t.tok(1).sub(150).l(1).l(2).l(3);
        t.tok(QP_LIKE2).s("abc").s("a%");
        // The set holds two four-byte numbers, 1 and 2, high byte first. The length 8 is needed
        // because the literal starts with a zero byte and would otherwise become an empty string.
        t.tok(QP_IN).l(2).set(3, 4, std::string("\0\0\0\1\0\0\0\2", 8), 2);
        t.tok(1).host(0).l(5);
        t.end_list().end_expr().end_query().hvars(1).slot(0).l(host).end_msg();
        int32_t h = 0;
        run.request(&h, 1, t.bytes);
        QPS* q = qs_find_query(h, 1);
        ASSERT_NE(q, nullptr);
        // The conditions are evaluated directly and not through a request, so the test itself has
        // to make this the current query first.
        qps_current = q;
        ASSERT_NE(q->query->where, nullptr);
        EXPECT_EQ(qp_eval_cond_list(q->query->where), host == 5 ? 0 : 1);
        EXPECT_EQ(q->error_nr, 0) << (q->errmsg ? q->errmsg : "");
        qs_close_query(q, h);
        // Cleared once the query is closed, so that the next round does not start with a pointer
        // to a closed query.
        qps_current = nullptr;
    }
}

// Leaves that need a view, a search or a permission check fail with 215
// until those are there; none holds unseen.
TEST(Eval, LeavesOfMissingPartsFail) {
    QpTree t;
    QPoperand* subquery = t.op(QP_SUBQ);
    // EXISTS gets a real, though empty, query block, so the failure comes from the operator and
    // not from a missing operand.
    subquery->value.query = t.make<QPS_QUERY>();
    EXPECT_EQ(eval_expression(t.leaf(QP_EXISTS, nullptr, subquery)), -1);
    // Read before the next two evaluations, so that the code belongs to the EXISTS leaf.
    EXPECT_EQ(t.q->error_nr, DBS_E_STATE);
    EXPECT_EQ(eval_expression(t.leaf(QP_PERM_OPER, nullptr, nullptr)), -1);
    EXPECT_EQ(eval_expression(t.leaf(QP_SEARCH, t.lng(1), nullptr)), -1);
}

// The operands sit at the edges of 32 bits, where plain int arithmetic would overflow. The kind of
// the result depends on the value: one that fits stays a long, one that does not becomes a double.
// Each call overwrites v, so its fields are checked before the next evaluation.
TEST(Eval, ArithmeticIsSixtyFourBitAndNeverTraps) {
    QpTree t;
    QpScratch s;
    qp_scratch_init(&s);
    QPoperand v{};
    // Division of two longs gives a double, not a truncated long: 7 / 2 is 3.5, with the 6 digits
    // that a long counts for.
    ASSERT_EQ(qp_eval_operand(&v, t.sub(153, t.lng(7), t.lng(2)), &s), 0);
    ASSERT_EQ(v.kind, QP_DOUBLE);
    EXPECT_DOUBLE_EQ(v.value.d->value, 3.5);
    EXPECT_EQ(v.value.d->digits, 6);
    ASSERT_EQ(qp_eval_operand(&v, t.sub(150, t.lng(INT32_MAX), t.lng(1)), &s), 0);
    ASSERT_EQ(v.kind, QP_DOUBLE);  // beyond 32 bits: the exact value
    EXPECT_DOUBLE_EQ(v.value.d->value, 2147483648.0);
    // Negating the smallest long gives 2147483648, one more than INT32_MAX, so the product also
    // has to leave the 32-bit range.
    ASSERT_EQ(qp_eval_operand(&v, t.sub(152, t.lng(INT32_MIN), t.lng(-1)), &s), 0);
    EXPECT_DOUBLE_EQ(v.value.d->value, 2147483648.0);
    // In C++ this remainder is undefined in 32 bits, because the matching quotient does not fit,
    // and on some processors it stops the program. The evaluator has to answer 0.
    ASSERT_EQ(qp_eval_operand(&v, t.sub(154, t.lng(INT32_MIN), t.lng(-1)), &s), 0);
    ASSERT_EQ(v.kind, QP_LONG);
    EXPECT_EQ(v.value.l, 0);
    ASSERT_EQ(qp_eval_operand(&v, t.sub(151, t.lng(3), t.lng(5)), &s), 0);
    EXPECT_EQ(v.value.l, -2);
    // Both operands lose their fraction before the remainder is taken. The result is still a
    // double, because the operands are doubles.
    ASSERT_EQ(qp_eval_operand(&v, t.sub(154, t.dbl(7.9, 2), t.dbl(2.5, 1)), &s), 0);
    ASSERT_EQ(v.kind, QP_DOUBLE);
    EXPECT_DOUBLE_EQ(v.value.d->value, 1.0);  // 7 \ 2
    EXPECT_EQ(v.value.d->digits, 1);
    qp_scratch_release(&s);
    EXPECT_EQ(t.q->error_nr, 0);
}

TEST(Eval, ConstantSubexpressionsAreKept) {
    QpTree t;
    QpScratch s;
    qp_scratch_init(&s);
    // A bind made by the tree's helper carries the literal mark, so the concatenation counts as
    // constant although one operand is a bind.
    QPoperand* constant = t.sub(155, t.bind(t.str("ab")), t.str("cd"));
    QPoperand v{};
    ASSERT_EQ(qp_eval_operand(&v, constant, &s), 0);
    // Released before the cache is read, so a cached text that still pointed into the scratch
    // memory would no longer be valid there.
    qp_scratch_release(&s);
    ASSERT_EQ(constant->value.sub->cached, 1);
    EXPECT_STREQ(constant->value.sub->cache->value.s, "abcd");  // outlives the scratch
    // A bind without the literal mark may change: not kept.
    QPoperand* host = t.bind(t.lng(1));
    // Takes the literal mark away, which turns the bind into an ordinary host variable.
    host->oflags = 0;
    QPoperand* varying = t.sub(150, host, t.lng(1));
    ASSERT_EQ(qp_eval_operand(&v, varying, &s), 0);
    EXPECT_EQ(varying->value.sub->cached, 0);
    // The value changes behind the same tree. A kept result would still be 1 + 1 = 2, while a new
    // evaluation gives 5 + 1 = 6.
    host->value.bind->value->value.l = 5;
    ASSERT_EQ(qp_eval_operand(&v, varying, &s), 0);
    EXPECT_EQ(v.value.l, 6);
    qp_scratch_release(&s);
}

// The pattern is a bind, so its text can change while the leaf stays the same. The address of the
// cache entry shows whether an evaluation reused it or made another one.
TEST(Eval, LikeIsCompiledOncePerPattern) {
    QpTree t;
    QPoperand* pattern = t.bind(t.str("a%"));
    QpEvalNode* leaf = t.leaf(QP_LIKE2, t.str("abc"), pattern);
    EXPECT_EQ(eval_expression(leaf), 0);
    ASSERT_NE(t.q->like_cache, nullptr);
    const void* first = t.q->like_cache;
    EXPECT_EQ(eval_expression(leaf), 0);
    EXPECT_EQ(t.q->like_cache, first);
    // A new host value is compiled again, in the same entry.
    pattern->value.bind->value->value.s = qp_strdup("b%");
    EXPECT_EQ(eval_expression(leaf), 1);
    EXPECT_EQ(t.q->like_cache, first);
}

// Indexing means two things: on a text column a start and a length, on an array column the number
// of an element. Both count from 1, but they treat bad positions differently: a text start out of
// range is adjusted or gives an empty text, an array index out of range is an error.
TEST(Eval, SubstringsAndArrayElements) {
    QpTree t;
    QPS_TABLE* tab = t.tables(1);
    dbs_column* text = t.dd_column("name", 6, 6);
    dbs_column* arr = t.dd_column("qty", 3, 4, 3, DBS_COL_ARRAY);
    // Three elements of four bytes each, stored one after the other, so element n begins at offset
    // (n - 1) * 4.
    std::string three(12, 0);
    dbs_row_put_long(&three[0], 10);
    dbs_row_put_long(&three[4], 20);
    dbs_row_put_long(&three[8], 30);
    QPoperand* name = t.column(tab, text, "ABCDEF", 6);
    QPoperand* qty = t.column(tab, arr, three, 3);
    QpScratch s;
    qp_scratch_init(&s);
    // A start below 1 is moved to 1 without shortening the length: (0, 2) gives "AB" and (-5, 1)
    // gives "A". A length past the end is cut, so (5, 9) gives "EF". A start behind the text or a
    // negative length gives an empty text.
    struct Sub {
        int32_t start, length;
        const char* expected;
    } subs[] = {{2, 3, "BCD"}, {10, 3, ""}, {0, 2, "AB"}, {-5, 1, "A"}, {5, 9, "EF"}, {2, -1, ""}};
    for (const Sub& c : subs) {
        QPoperand v{};
        // The length is the third part. The second stays null for a plain text column; filling it
        // is refused further down as array indexing.
        ASSERT_EQ(qp_eval_operand(&v, t.sub(QP_INDEXING, name, t.lng(c.start), nullptr, t.lng(c.length)), &s), 0);
        ASSERT_EQ(v.kind, QP_STRING);
        EXPECT_STREQ(v.value.s, c.expected) << c.start << "," << c.length;
    }
    QPoperand v{};
    ASSERT_EQ(qp_eval_operand(&v, t.sub(QP_INDEXING, name, t.lng(2)), &s), 0);
    EXPECT_STREQ(v.value.s, "");  // no length
    // Element 2 is read at offset 4 and comes back as a long, the type of a single element.
    ASSERT_EQ(qp_eval_operand(&v, t.sub(QP_INDEXING, qty, t.lng(2)), &s), 0);
    ASSERT_EQ(v.kind, QP_LONG);
    EXPECT_EQ(v.value.l, 20);
    // Zero, a negative index and one beyond the last element have separate messages. With three
    // elements, 4 is the first index too high.
    struct Bad {
        int32_t index;
        const char* text;
    } bad[] = {{0, "Wrong operation on array field 'qty'\n"},
               {-1, "Indexing only > 0 (= -1)\n"},
               {4, "Error in indexing: col qty index 4\n"}};
    for (const Bad& c : bad) {
        // Clears the previous row's error, so the text compared below belongs to this evaluation.
        qs_clear_error();
        EXPECT_EQ(qp_eval_operand(&v, t.sub(QP_INDEXING, qty, t.lng(c.index)), &s), -1);
        EXPECT_EQ(t.error(), c.text);
    }
    qs_clear_error();
    // For an array of numbers the first part already selects one value, and a second part has
    // nothing left to select from.
    EXPECT_EQ(qp_eval_operand(&v, t.sub(QP_INDEXING, qty, t.lng(1), t.lng(1)), &s), -1);
    EXPECT_EQ(t.error(), "Too much indexing parts for qty");
    qs_clear_error();
    EXPECT_EQ(qp_eval_operand(&v, t.sub(QP_INDEXING, t.column(tab, text, "ABCDEF", 6), t.lng(1), t.lng(2), t.lng(1)), &s), -1);
    EXPECT_EQ(t.error(), "Indexing not allowed for 'name' (arrays only)\n");
    // A column whose binding holds no value is NULL.
    static_cast<QpBinding*>(name->value.colref->eval[0])->state = QV_NULL;
    ASSERT_EQ(qp_eval_operand(&v, name, &s), 0);
    EXPECT_EQ(v.kind, QP_NULL_VALUE);
    qp_scratch_release(&s);
}

// A grouped row's value, MIN of the column or a SUM: a double keeps no
// digits of its column (declared 2 here) and compares at its value, as the
// database compares it.
TEST(Eval, HavingValues) {
    QpTree t;
    QPS_TABLE* tab = t.tables(1);
    dbs_column* price = t.dd_column("price", 5, 8);
    // The declared digits differ from the expected 255, so a value that took them over from the
    // column would be noticed.
    price->diga = 2;
    char b[8];
    dbs_row_put_double(b, 12.5);
    QpScratch s;
    qp_scratch_init(&s);
    for (uint32_t usage : {0x4bu, 0xdbu}) {
        QPoperand* h = t.column(tab, price, std::string(b, 8), 5);
        // The helper builds an ordinary column operand. Changing its kind sends the same binding
        // through the evaluation of grouped values.
        h->kind = QP_HAVING_COL;
        h->value.colref->usage = usage;
        QPoperand v{};
        ASSERT_EQ(qp_eval_operand(&v, h, &s), 0);
        ASSERT_EQ(v.kind, QP_DOUBLE);
        EXPECT_DOUBLE_EQ(v.value.d->value, 12.5);
        EXPECT_EQ(v.value.d->digits, 255) << usage;
    }
    qp_scratch_release(&s);
}

// The lambdas build a new leaf on each call, so no node is part of two chains. The bad leaf
// divides 1 by 0 and serves as a probe: if it is evaluated, the query has an error.
TEST(Eval, AndAndOrLists) {
    QpTree t;
    auto yes = [&] { return t.leaf(1, t.lng(1), t.lng(1)); };
    auto no = [&] { return t.leaf(1, t.lng(1), t.lng(2)); };
    auto bad = [&] { return t.leaf(1, t.sub(153, t.lng(1), t.lng(0)), t.lng(1)); };
    EXPECT_EQ(qp_eval_cond_list(t.chain(QN_AND, {yes(), yes()})), 0);
    EXPECT_EQ(qp_eval_cond_list(t.chain(QN_AND, {yes(), no(), bad()})), 1);  // stops at the first failure
    EXPECT_EQ(qp_eval_cond_list(t.chain(QN_OR, {no(), no()})), 1);
    // The mirror case of AND: the second leaf holds, which settles the OR before the division is
    // reached.
    EXPECT_EQ(qp_eval_cond_list(t.chain(QN_OR, {no(), yes(), bad()})), 0);
    // Confirms that neither of the two lists above evaluated its bad leaf.
    EXPECT_EQ(t.q->error_nr, 0);
    // Here the division is reached: the first leaf does not hold, so the group is tried, and its
    // AND goes on past the leaf that holds. The -1 must pass through both the inner list and the
    // OR instead of counting as "does not hold".
    EXPECT_EQ(qp_eval_cond_list(t.chain(QN_OR, {no(), t.group(QN_OR, t.chain(QN_AND, {yes(), bad()}))})), -1);
    EXPECT_NE(t.q->error_nr, 0);
}

TEST(Eval, CompnrGeneratorWalksTheAllowedNumbersOfItsSet) {
    QpTree t;
    QPS_TABLE* tab = t.tables(1);
    int16_t allowed[] = {5};
    tab->allowed_compnrs = allowed;
    tab->nr_allowed_compnrs = 1;
    QPoperand* table = t.op(QP_QPS_COMPNR_TBL);
    table->value.table = tab;
    QPoperand* spec = compnr(t, t.str("001,003"));
    QpEvalNode* leaf = t.leaf(QP_COMPNR, table, spec);
    // The generator passes over 1 and 3, as only 5 is allowed, and reaches the end of its set
    // within one call.
    EXPECT_EQ(eval_expression(leaf), 1);  // neither number is allowed
    // The first evaluation builds the set from the text and leaves it on the specification
    // operand, where later evaluations continue from its position.
    RDS* set = spec->value.compnr->allowed;
    ASSERT_NE(set, nullptr);
    // The list of allowed numbers skips entries during the walk but does not remove them from the
    // set, so both are still counted.
    EXPECT_EQ(qp_set_count(set), 2);
    // An allowed number switches the table: without its dictionary that fails.
    tab->allowed_compnrs = nullptr;
    // The first evaluation used up the set. Without the rewind the next call would give 1 and
    // never try the switch.
    qp_set_rewind(set);
    EXPECT_EQ(eval_expression(leaf), -1);
    EXPECT_EQ(t.error(), "No dd for 'tab0001' found.");
    // A left operand that is not the table is an internal error.
    EXPECT_EQ(eval_expression(t.leaf(QP_COMPNR, t.lng(1), spec)), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}


// The keys a table delivered once each are told apart by their bytes: two
// texts the padded collation finds equal are two keys of the database.
TEST(Eval, DistinctKeysAreComparedByTheirBytes) {
    // The comparison of the two keys depends on the character set in use, so the locale has to be
    // in place before it.
    zt::Latin1Locale locale;
    QpTree t;
    dbs_column* key = t.dd_column("k", DBS_T_STRING, 8, 1, DBS_COL_BASE);
    dbs_column* parts[] = {key};
    dbs_index primary{parts, nullptr, 0, 1, 1, 0, 0};
    dbs_dd dd{};
    dd.columns = key;
    dd.n_columns = 1;
    dd.indexes = &primary;
    dd.n_indexes = 1;
    QPS_TABLE* tab = t.tables(1);
    tab->dd = &dd;
    tab->tflags |= QT_ONCE_PER_KEY;
    // Eight bytes for the key and one that stays zero behind it.
    char row[9] = {};
    tab->row_buf = row;
    // The second key is put together from two literals because B is a hexadecimal digit: written
    // directly after \x41 it would become part of that escape. Both spellings are exactly 8 bytes
    // long.
    const std::string keys[] = {"A B     ", std::string("A\x9B\x9C\x9D\x41") + "B  ", "A B     "};
    const int seen[] = {0, 0, 1};
    // The premise of the test: if the collation told these two keys apart, the loop below would
    // prove nothing about comparing bytes.
    ASSERT_EQ(VmcMbsPadCmp(keys[0].data(), 8, keys[1].data(), 8), 0);
    for (int i = 0; i < 3; ++i) {
        // The same buffer is overwritten in each round. To recognise the third key as the first
        // one, the table must have kept its own copy of the bytes.
        memcpy(row, keys[i].data(), 8);
        EXPECT_EQ(qs_key_seen(tab), seen[i]) << i;
        if (!seen[i]) {
            // Looking up a key does not record it; that takes this separate call, made only for a
            // key not seen before.
            EXPECT_EQ(qs_key_add(tab), 0);
        }
    }
}

}  // namespace

// VmcUCharIterator: every operation on a Vmc text must answer as ICU's own
// iterator over the same text in UTF-16 does, whatever the order of the
// calls (the Vmc iterator reads its units lazily and re-reads after moves).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/unicode/icu_export.h"
#include "platform/vmc/uni_bridge.h"
#include "uni_fixture.h"

namespace {

// Runs the same random calls on both iterators and compares each answer.
void compare_walks(UCharIterator* ours, UCharIterator* ref, int steps, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed named by a failure replays the same
    // calls everywhere.
    std::mt19937 rng(seed);
    const UCharIteratorOrigin origins[] = {UITER_START, UITER_CURRENT, UITER_LIMIT, UITER_ZERO, UITER_LENGTH};
    for (int i = 0; i < steps; ++i) {
        int op = static_cast<int>(rng() % 9);
        UCharIteratorOrigin o = origins[rng() % 5];
        // The step runs from -4 to 4 and is tripled for move, so offsets reach 12 either way. That
        // passes both ends of the short texts and puts clamping to the test as often as plain
        // moves.
        int delta = static_cast<int>(rng() % 9) - 4;
        SCOPED_TRACE("step " + std::to_string(i) + " op " + std::to_string(op));
        switch (op) {
            case 0:
            case 1: ASSERT_EQ(ours->next(ours), ref->next(ref)); break;
            case 2: ASSERT_EQ(ours->previous(ours), ref->previous(ref)); break;
            case 3: ASSERT_EQ(ours->current(ours), ref->current(ref)); break;
            // ICU's UBool is an integer type, so two true answers may differ in value; the double
            // negation compares them as truth values.
            case 4: ASSERT_EQ(!!ours->hasNext(ours), !!ref->hasNext(ref)); break;
            case 5: ASSERT_EQ(!!ours->hasPrevious(ours), !!ref->hasPrevious(ref)); break;
            case 6: ASSERT_EQ(ours->move(ours, delta * 3, o), ref->move(ref, delta * 3, o)); break;
            case 7: ASSERT_EQ(ours->getIndex(ours, o), ref->getIndex(ref, o)); break;
            case 8: ASSERT_EQ(uiter_next32_4_0(ours), uiter_next32_4_0(ref)); break;
        }
        // The position is compared after each operation, including those that should not move it,
        // so a drift fails at the step that caused it and not at a later read.
        ASSERT_EQ(ours->getIndex(ours, UITER_CURRENT), ref->getIndex(ref, UITER_CURRENT));
    }
}

class UniIter : public ut::StoreMode {};
INSTANTIATE_TEST_SUITE_P(Utft, UniIter, ::testing::Values(VMC_STORE_UTFT), ut::mode_name);

TEST_P(UniIter, AnswersAsIcuOverTheSameUnits) {
    // The first text has 13 UTF-16 units, two of its characters being surrogate pairs, so moves
    // can land between the halves of a pair. The others are a single unit and no text.
    const std::string texts[] = {ut::vmc("a\u00E9\u03A9 x\U0001F600yz\U0001D400\u212A!"), ut::vmc("q"), ""};
    unsigned seed = 1;
    for (const std::string& text : texts) {
        std::u16string u = ut::utf16(text);
        for (int run = 0; run < 40; ++run, ++seed) {
            VmcIterVmcToUtf16 st;
            int32_t rec[VMC_REC_SIZE] = {-1, -1, -1, 12, 0, 0, 0};
            VmcIteratorVmcToUtf16_Initialize(&st, text.c_str(), rec);
            UCharIterator ours, ref;
            VmcUCharIteratorInit(&ours, &st);
            uiter_setString_4_0(&ref, u.data(), static_cast<int32_t>(u.size()));
            compare_walks(&ours, &ref, 60, seed);
            VmcIteratorVmcToUtf16_Finalize(&st, rec);
            // A failed ASSERT returns from compare_walks alone. Without this check the loops would
            // go on and repeat the failure for the remaining seeds.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(UniIter, APaddedTextEndsInBlanks) {
    std::string text = ut::vmc("\u03A9b");
    std::u16string u = ut::utf16(text);
    // The text has two units, so four blanks follow it. The 6 in rec and the length given to the
    // ICU iterator must stay equal to this size.
    u.resize(6, u' ');
    for (unsigned seed = 100; seed < 130; ++seed) {
        VmcIterVmcToUtf16 st;
        int32_t rec[VMC_REC_SIZE] = {static_cast<int32_t>(text.size()), -1, 6, 60, 0, 0, 0};
        VmcIteratorVmcToUtf16_Initialize(&st, text.c_str(), rec);
        UCharIterator ours, ref;
        VmcUCharIteratorInit(&ours, &st);
        uiter_setString_4_0(&ref, u.data(), 6);
        compare_walks(&ours, &ref, 40, seed);
        if (HasFatalFailure()) return;
    }
}

TEST(UniIterEmpty, WithoutStateNothingIsRead) {
    UCharIterator it;
    VmcUCharIteratorInit(&it, nullptr);
    EXPECT_FALSE(it.hasNext(&it));
    EXPECT_FALSE(it.hasPrevious(&it));
    EXPECT_EQ(it.next(&it), U_SENTINEL);
    EXPECT_EQ(it.current(&it), U_SENTINEL);
    EXPECT_EQ(it.previous(&it), U_SENTINEL);
    // With no state the length is 0, so a move to 3 is held at 0 and does not fail.
    EXPECT_EQ(it.move(&it, 3, UITER_START), 0);
    EXPECT_EQ(it.getIndex(&it, UITER_LENGTH), 0);
    VmcUCharIteratorInit(nullptr, nullptr);  // nothing happens
}

}  // namespace

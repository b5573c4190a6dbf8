/*
 * Exercises the path of a typed threshold from the edit box through ThresholdEditor and the
 * exchange to the port, and back to the user as message boxes. A click first passes a gate that
 * ignores it while a request is outstanding. The text is then converted and checked for range,
 * half-degree step and order against the other stored threshold, after which it is stored and
 * sent. A value that fails one of these checks is replaced in the box by the stored one, and the
 * device is asked for its own. The remaining tests make the port fail or let a reply arrive in the
 * middle of this sequence.
 */
#include "LinkFixture.h"

namespace {

struct Entry {
    const char* name;
    bool th; // the TH box, else the TL box
    const char* typed;
    Bytes sent; // empty when rejected
    const char* caption = nullptr;
};

void PrintTo(const Entry& entry, std::ostream* os) { *os << entry.name; }

// WithParamInterface is used instead of TestWithParam because LinkTest already derives from
// ::testing::Test, and a second such base would make the fixture ambiguous.
class WriteThreshold : public LinkTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(WriteThreshold, ChecksThenSends)
{
    const Entry& entry = GetParam();
    FakeEdit& edit = entry.th ? editTH : editTL;
    edit.text = QString::fromUtf8(entry.typed);
    const double before = entry.th ? state().ValueTH : state().ValueTL;

    entry.th ? WriteTH() : WriteTL();

    const double after = entry.th ? state().ValueTH : state().ValueTL;
    EXPECT_TRUE(timer.enabled);
    // An accepted entry goes out as one request: 0x01 for TH or 0x02 for TL, then the sign and low
    // bytes. Typing 10,5 for TH means 21 half degrees and sends 01 00 15.
    if (!entry.sent.empty()) {
        EXPECT_TRUE(messages.shown.empty());
        ASSERT_EQ(port.written.size(), 1u);
        EXPECT_EQ(port.written[0], entry.sent);
        EXPECT_EQ(edit.text, QString::fromUtf8(entry.typed)); // kept exactly as typed
        EXPECT_EQ(entry.th ? state().PendingWriteTH : state().PendingWriteTL, 1);
        return;
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, entry.caption);
    EXPECT_EQ(after, before);
    // The text tells the two kinds of refusal apart. Input that is not a number stays in the box
    // for correction and nothing is sent; a number that breaks a rule is replaced and followed by
    // a read request.
    const bool conversionFailed = messages.shown[0].second == "Valeur non valide !";
    if (conversionFailed) {
        EXPECT_TRUE(port.written.empty());
        EXPECT_EQ(edit.text, QString::fromUtf8(entry.typed));
    } else {
        // The previous value comes back, then the device is asked for its own.
        EXPECT_EQ(edit.text, entry.th ? "15" : "10");
        ASSERT_EQ(port.written.size(), 1u);
        EXPECT_EQ(port.written[0], (Bytes{static_cast<std::uint8_t>(entry.th ? 0xA1 : 0xA2), 0, 0}));
    }
}

// The stored thresholds start at TH 15 and TL 10, and the order rows depend on that. TH must be
// strictly above TL, so 10 is refused for TH and 15 for TL, each being equal to the other
// threshold.
INSTANTIATE_TEST_SUITE_P(
    StartValues, WriteThreshold,
    ::testing::Values(
        Entry{"TH_10_5", true, "10,5", {0x01, 0x00, 0x15}}, Entry{"TH_125", true, "125", {0x01, 0x00, 0xFA}},
        Entry{"TH_spaces", true, " 20 ", {0x01, 0x00, 0x28}},
        Entry{"TH_exponent", true, "1,25E2", {0x01, 0x00, 0xFA}},
        Entry{"TL_minus55", false, "-55", {0x02, 0x01, 0x92}},
        Entry{"TL_minus0_5", false, "-0,5", {0x02, 0x01, 0xFF}}, Entry{"TH_10", true, "10", {}, "Erreur 09"},
        Entry{"TH_minus55", true, "-55", {}, "Erreur 09"}, Entry{"TL_125", false, "125", {}, "Erreur 13"},
        Entry{"TL_15", false, "15", {}, "Erreur 13"}, Entry{"TH_125_5", true, "125,5", {}, "Erreur 07"},
        Entry{"TL_125_5", false, "125,5", {}, "Erreur 11"},
        Entry{"TH_minus55_5", true, "-55,5", {}, "Erreur 07"},
        Entry{"TH_20_25", true, "20,25", {}, "Erreur 08"}, Entry{"TL_20_25", false, "20,25", {}, "Erreur 12"},
        // Out of range and not in half degrees: the range check comes first.
        Entry{"TH_200_25", true, "200,25", {}, "Erreur 07"},
        Entry{"TL_200_25", false, "200,25", {}, "Erreur 11"},
        Entry{"TH_letters", true, "abc", {}, "Erreur 10"}, Entry{"TL_letters", false, "abc", {}, "Erreur 14"},
        Entry{"TH_empty", true, "", {}, "Erreur 10"}, Entry{"TL_empty", false, "", {}, "Erreur 14"},
        Entry{"TH_full_stop", true, "10.5", {}, "Erreur 10"},
        Entry{"TH_thousands", true, "1.000", {}, "Erreur 10"}, Entry{"TL_tab", false, "\t5", {}, "Erreur 14"},
        Entry{"TH_huge", true, "1E400", {}, "Erreur 10"}, Entry{"TL_huge", false, "1E400", {}, "Erreur 14"}),
    [](const auto& info) { return std::string(info.param.name); });

using Thresholds = LinkTest;

TEST_F(Thresholds, MessageTextsUseLineFeedsOnly)
{
    editTH.text = "200";
    WriteTH();
    editTL.text = "0,3";
    port.written.clear();
    // Each refusal sends a read that stays unanswered here. Without clearing its flag the gate
    // would ignore the next click and no further box would appear.
    state().ClearPendingFlags();
    WriteTL();
    state().ClearPendingFlags();
    editTH.text = "5";
    WriteTH();
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].second, "La température TH doit être comprise\nentre -55 et +125 °C");
    EXPECT_EQ(messages.shown[1].second, "La température TL doit être un multiple\nde 0,5 °C");
    EXPECT_EQ(messages.shown[2].second, "La température TL doit être\ninférieure à la température TH");
}

TEST_F(Thresholds, OrderCheckUsesTheStoredOtherThresholdNotItsBox)
{
    editTL.text = "30"; // typed but never written
    editTH.text = "20";
    // 20 is compared with the stored TL of 10, not with the 30 in the box, so it is accepted and
    // sent as 0x28, or 40 half degrees.
    WriteTH();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(port.written.back(), (Bytes{0x01, 0x00, 0x28}));
}

TEST_F(Thresholds, ClickWhileAPollIsOutstandingSendsNothingAndRestartsTimer1)
{
    exchange.SendTemperaturePoll();
    port.written.clear();
    editTH.text = "20";
    const std::function<void()> clicks[] = {[this] { WriteTH(); }, [this] { WriteTL(); },
                                            [this] { thresholds.RequestReadTH(); },
                                            [this] { thresholds.RequestReadTL(); }};
    for (const auto& click : clicks) {
        // FakeTimer counts a start only when going from off to on, so it is switched off before
        // each click to make the restart countable.
        timer.enabled = false;
        const int starts = timer.starts;
        click();
        EXPECT_TRUE(timer.enabled);
        EXPECT_EQ(timer.starts, starts + 1);
    }
    EXPECT_TRUE(port.written.empty());
    // The TL box is empty here and would be refused as no number, so the absence of a box shows
    // that the gate comes before the conversion.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(state().ValueTH, 15.0);
}

// A read request stops Timer1 and sets its flag before writing, and neither is undone when the
// port throws. The exception reaches the caller of RequestReadTH, whereas WriteThreshold turns
// such a failure into a box.
TEST_F(Thresholds, FailedReadRequestWriteLeavesTimer1StoppedAndTheFlagSet)
{
    timer.enabled = true;
    port.refuseWrites = true;
    EXPECT_THROW(thresholds.RequestReadTH(), std::runtime_error);
    EXPECT_FALSE(timer.enabled);
    EXPECT_EQ(state().PendingReadTH, 1);

    // The next thermostat click is ignored by the gate but restarts Timer1.
    port.refuseWrites = false;
    thresholds.RequestReadTL();
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(state().PendingReadTH, 1);
    EXPECT_TRUE(port.written.empty());
}

// The value is stored and its flag set before the write, so both survive the failure. The caption
// is the one also used for TH text that is not a number.
TEST_F(Thresholds, FailedWriteOfAnAcceptedValueKeepsItAndShowsErreur10)
{
    port.refuseWrites = true;
    editTH.text = "30";
    WriteTH();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, "Erreur 10");
    EXPECT_EQ(state().ValueTH, 30.0);
    EXPECT_EQ(state().PendingWriteTH, 1);
    EXPECT_EQ(editTH.text, "30");
    EXPECT_TRUE(timer.enabled);
}

// 99 is not below TH, so the order box comes first and the box text returns to 10. The read that
// follows then fails on the port and is reported in a second box instead of being thrown.
TEST_F(Thresholds, FailedReadAfterARejectionFollowsWithErreur14)
{
    port.refuseWrites = true;
    editTL.text = "99";
    WriteTL();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].first, "Erreur 13");
    EXPECT_EQ(messages.shown[1].first, "Erreur 14");
    EXPECT_EQ(editTL.text, "10");
    EXPECT_EQ(state().ValueTL, 10.0);
    EXPECT_EQ(state().PendingReadTL, 1);
    EXPECT_TRUE(timer.enabled);
}

TEST_F(Thresholds, ReplyHandledWhileTheRejectionBoxIsOpenKeepsTheReadBack)
{
    // A poll was outstanding when the box opened and its reply arrives
    // meanwhile: the re-read after the box passes the gate again.
    editTH.text = "200";
    // Runs inside the MessageBox call, before WriteThreshold continues, and just once because
    // FakeMessages empties whileOpen first. The reply clears the poll's flag. Had the read been
    // sent before the box, the poll would have been the last request written and would have
    // dropped the pending TH read.
    messages.whileOpen = [this] {
        exchange.SendTemperaturePoll();
        Reply({0x00, 0x2B});
    };
    WriteTH();
    EXPECT_EQ(state().Temperature, 21.5);
    EXPECT_EQ(port.written.back(), (Bytes{0xA1, 0x00, 0x00}));
    EXPECT_EQ(state().PendingReadTH, 1);
}

} // namespace

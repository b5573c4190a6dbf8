/*
 * Drives a RequestExchange over the in-memory port and checks what it writes, which flags it
 * leaves pending and what it makes of the answers. A send writes three bytes and marks one request
 * as pending; Reply then queues bytes and announces their count, as a serial event would. A reply
 * does not say which request it answers, so the pending flag alone decides whether two bytes are a
 * temperature, a threshold or an acknowledgement. The last test runs Timer1Tick on top of the
 * exchange with a clock passed in by the test.
 */
#include "LinkFixture.h"
#include "LiveDisplay.h"

namespace {

using Exchange = LinkTest;

TEST_F(Exchange, PollReplyDecodesTemperatureAndTogglesTheMark)
{
    exchange.SendTemperaturePoll();
    EXPECT_EQ(port.written.back(), (Bytes{0xAA, 0x00, 0x00}));
    EXPECT_EQ(state().PendingTemp, 1);

    // The low byte counts half degrees: 0x2B is 43, hence 21.5. With a non-zero first byte 256 is
    // taken off, so 0xEB further down is 235 - 256 = -21, hence -10.5.
    Reply({0x00, 0x2B});
    EXPECT_EQ(state().Temperature, 21.5);
    EXPECT_EQ(state().ReceptionMark, "*");
    EXPECT_FALSE(state().AnyPending());
    EXPECT_TRUE(timer.enabled);

    exchange.SendTemperaturePoll();
    Reply({0x01, 0xEB});
    EXPECT_EQ(state().Temperature, -10.5);
    EXPECT_EQ(state().ReceptionMark, " ");
}

TEST_F(Exchange, ReadRepliesFillTheEditBoxInGeneralFormat)
{
    exchange.SendThermostatRequest(Command::ReadTH);
    Reply({0x00, 0x35});
    EXPECT_EQ(editTH.text, "26,5");
    EXPECT_EQ(state().ValueTH, 26.5);

    exchange.SendThermostatRequest(Command::ReadTL);
    Reply({0x01, 0xFF});
    EXPECT_EQ(editTL.text, "-0,5");
    EXPECT_EQ(state().ValueTL, -0.5);
    EXPECT_TRUE(messages.shown.empty());
}

// A write is acknowledged by two zero bytes, and a non-zero value in either position brings up the
// box. The flags are cleared in both outcomes, which lets one exchange serve the whole table.
TEST_F(Exchange, WriteAcknowledgementsAreChecked)
{
    const struct {
        Command command;
        Bytes reply;
        const char* caption; // nullptr: no box
    } cases[] = {
        {Command::WriteTH, {0x00, 0x00}, nullptr},     {Command::WriteTH, {0x00, 0x01}, "Erreur 04"},
        {Command::WriteTH, {0x01, 0x00}, "Erreur 04"}, {Command::WriteTL, {0x00, 0x00}, nullptr},
        {Command::WriteTL, {0x00, 0x01}, "Erreur 05"},
    };
    for (const auto& c : cases) {
        messages.shown.clear();
        exchange.SendThermostatRequest(c.command, {0x00, 0x28});
        Reply(c.reply);
        if (c.caption == nullptr) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].first, c.caption);
            EXPECT_EQ(messages.shown[0].second, "Erreur de réception !");
        }
        EXPECT_FALSE(state().AnyPending());
    }
}

TEST_F(Exchange, ReplyWithNothingPendingChangesNothingButRestartsTimer1)
{
    Reply({0x00, 0x2B});
    EXPECT_EQ(state().Temperature, 0.0);
    EXPECT_EQ(state().ReceptionMark, " ");
    EXPECT_TRUE(timer.enabled);
}

// If the third byte were kept, 0x5A would pair with the 0x00 of the following reply and shift the
// decoding by one byte.
TEST_F(Exchange, BytesBeyondTheFirstTwoAreDropped)
{
    exchange.SendTemperaturePoll();
    Reply({0x00, 0x2B, 0x5A});
    EXPECT_EQ(state().Temperature, 21.5);
    EXPECT_TRUE(port.received.empty());
    exchange.SendTemperaturePoll();
    Reply({0x00, 0x14});
    EXPECT_EQ(state().Temperature, 10.0);
}

TEST_F(Exchange, SplitReplyIsCompletedByTheNextByte)
{
    exchange.SendTemperaturePoll();
    Reply({0x00});
    // One byte is not yet an answer: it is held, the request stays pending and the mark does not
    // change.
    EXPECT_EQ(state().PendingTemp, 1);
    EXPECT_EQ(state().ReceptionMark, " ");
    Reply({0x2B});
    EXPECT_EQ(state().Temperature, 21.5);
    EXPECT_FALSE(state().AnyPending());
}

TEST_F(Exchange, StrayByteIsDiscardedByTheNextRequest)
{
    exchange.SendTemperaturePoll();
    Reply({0x7F}); // half a reply, and then the device went quiet
    // A new request throws away the held half. Otherwise 0x7F and 0x00 would be decoded together
    // and the real low byte 0x14 left over.
    exchange.SendTemperaturePoll();
    Reply({0x00, 0x14});
    EXPECT_EQ(state().Temperature, 10.0);
}

TEST_F(Exchange, FailedReadShowsErreur06AndKeepsTheFlags)
{
    exchange.SendTemperaturePoll();
    port.refuseReads = true;
    port.Arrive({0x00, 0x2B});
    exchange.BytesArrived(2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, "Erreur 06");
    // A failed read does not count as an answer, so the poll stays pending, yet Timer1 is running
    // again afterwards.
    EXPECT_EQ(state().PendingTemp, 1);
    EXPECT_TRUE(timer.enabled);
}

TEST_F(Exchange, PollOverridesAPendingThermostatRequest)
{
    exchange.SendThermostatRequest(Command::ReadTH);
    exchange.SendTemperaturePoll();
    EXPECT_EQ(state().PendingReadTH, 0);
    // The late answer to the TH read is taken as the temperature.
    Reply({0x00, 0x1E});
    EXPECT_EQ(state().Temperature, 15.0);
    EXPECT_TRUE(editTH.text.isEmpty());
}

// A poll writes first and touches the flags after that, so an exception from the port leaves the
// earlier TL read pending. Thermostat requests work the other way round and set their flag before
// writing.
TEST_F(Exchange, FailedPollWriteLeavesTheFlagsAsTheyWere)
{
    exchange.SendThermostatRequest(Command::ReadTL);
    port.refuseWrites = true;
    EXPECT_THROW(exchange.SendTemperaturePoll(), std::runtime_error);
    EXPECT_EQ(state().PendingReadTL, 1);
    EXPECT_EQ(state().PendingTemp, 0);
}

TEST_F(Exchange, Timer1TickPollsOnlyWhenOpenAndAllowed)
{
    const QDateTime at(QDate(2026, 12, 15), QTime(9, 5, 7));
    // The clock is read after the poll has been written.
    std::size_t writtenWhenRead = 99;
    // Notes how many requests had been written at the moment the clock was read. The starting
    // value 99 is never reached by the writes here, so finding it unchanged means the clock was
    // not read.
    const auto now = [&] {
        writtenWhenRead = port.written.size();
        return at;
    };
    port.connected = false;
    LiveTexts texts = Timer1Tick(exchange, true, now);
    EXPECT_TRUE(port.written.empty());
    // The caption is built even without a connection: value, unit, a space and then the reception
    // mark, which is itself a space until the first reply.
    EXPECT_EQ(texts.temperature, "0,0 °C  ");
    EXPECT_EQ(texts.time, "09:05:07");
    EXPECT_EQ(texts.date, "15/12/2026");

    port.connected = true;
    (void)Timer1Tick(exchange, false, now);
    EXPECT_TRUE(port.written.empty());
    (void)Timer1Tick(exchange, true, now);
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_EQ(writtenWhenRead, 1u);
    Reply({0x01, 0xEB});
    texts = Timer1Tick(exchange, true, now);
    // The tick shows the state left by the previous reply, since its own poll has not been
    // answered yet.
    EXPECT_EQ(texts.temperature, "-10,5 °C *");

    // A failed poll ends the tick before any caption is built.
    port.refuseWrites = true;
    writtenWhenRead = 99;
    EXPECT_THROW((void)Timer1Tick(exchange, true, now), std::runtime_error);
    EXPECT_EQ(writtenWhenRead, 99u);
}

} // namespace

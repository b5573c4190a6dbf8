/*
 * Checks the path from the typed server text to the server that takes a record. ParseServerList
 * turns the text into addresses or a reason for refusing it, ServersInTurn orders them for one
 * cycle, and AtServer narrows the parameters to one of them. ServerState then tells from what a
 * server reports whether it may be written to and whether its table must first change engine.
 */
#include "ServerList.h"
#include "ServerConnection.h"
#include "ServerProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

struct ListCase {
    const char* text;
    std::vector<ServerAddress> servers; // none: refused
};

TEST(ServerList, HostsPortsAndIpv6AddressesAreReadAndAnythingElseRefused)
{
    // Port 0 in an expected address stands for an entry that names no port.
    const auto at = [](const char* host, unsigned int port = 0) { return ServerAddress{host, port}; };
    // One bad entry refuses the whole list, and so does a server named twice. Ports run from 1 to
    // 65535, so 0 and 65536 fall just outside. An IPv6 address needs brackets to carry a port;
    // bare ::1 is taken as an address with no port.
    const std::vector<ListCase> cases{
        {"db.example", {at("db.example")}},
        {"localhost", {at("localhost")}},
        {"db.example:3307", {at("db.example", 3307)}},
        {"10.0.0.1:3306,10.0.0.2:3306, 10.0.0.3",
         {at("10.0.0.1", 3306), at("10.0.0.2", 3306), at("10.0.0.3")}},
        {"[::1]:3307,[fd00::2]", {at("::1", 3307), at("fd00::2")}},
        {"::1", {at("::1")}},
        {"", {}},
        {"a,,b", {}},
        {"a,", {}},
        {"a:", {}},
        {":3306", {}},
        {"a:0", {}},
        {"a:65536", {}},
        {"a:+3306", {}},
        {"a:33x", {}},
        {"[::1", {}},
        {"[::1]3306", {}},
        {"[::1]:", {}},
        {"a b:3306", {}},
        {"a:3306,a:3306", {}},
    };
    for (const ListCase& test : cases) {
        QString why;
        const auto servers = ParseServerList(QString::fromLatin1(test.text), &why);
        if (test.servers.empty()) {
            EXPECT_FALSE(servers) << test.text;
            EXPECT_FALSE(why.isEmpty()) << test.text;
        } else {
            ASSERT_TRUE(servers) << test.text << ": " << why.toStdString();
            EXPECT_EQ(*servers, test.servers) << test.text;
        }
    }
    // Text puts the brackets back, so that the port's colon stands apart from those of the
    // address.
    EXPECT_EQ(ServerAddress(at("fd00::2", 3307)).Text(), QStringLiteral("[fd00::2]:3307"));
}

TEST(ServerList, ACycleTriesTheLastServerFirstThenTheRestInTheirOrder)
{
    ConnectionParams params;
    const auto names = [&params](const char* host, const char* last) {
        params.host = QString::fromLatin1(host);
        QStringList names;
        for (const ServerAddress& server : ServersInTurn(params, QString::fromLatin1(last)))
            names << server.Text();
        return names.join(u',');
    };
    EXPECT_EQ(names("a:1,b:2,c:3", ""), QStringLiteral("a:1,b:2,c:3"));
    EXPECT_EQ(names("a:1,b:2,c:3", "c:3"), QStringLiteral("c:3,a:1,b:2"));
    // A last server that is not in the list leaves the order as it was typed.
    EXPECT_EQ(names("a:1,b:2,c:3", "gone:4"), QStringLiteral("a:1,b:2,c:3"));
    EXPECT_EQ(names("db:3307", ""), QStringLiteral("db:3307"));
    // One name alone goes as today: to the library, with the option
    // file's port.
    EXPECT_EQ(names("db.example", ""), QString());
    params.host.reset();
    EXPECT_TRUE(ServersInTurn(params, {}).empty());

    params.host = QStringLiteral("a:1,b:2");
    const ConnectionParams second = AtServer(params, {QStringLiteral("b"), 2});
    EXPECT_EQ(second.host, std::optional(QStringLiteral("b")));
    EXPECT_EQ(second.port, 2u);
}

TEST(ServerList, OnlyAWritableServerInStepWithItsClusterTakesTheRecord)
{
    ServerState plain;
    EXPECT_TRUE(plain.WhyNotWritable().isEmpty());
    ServerState replica;
    replica.readOnly = true;
    EXPECT_TRUE(replica.WhyNotWritable().startsWith(QStringLiteral("read-only")));
    ServerState synced{false, true, true, QStringLiteral("Synced"), QStringLiteral("InnoDB")};
    EXPECT_TRUE(synced.WhyNotWritable().isEmpty());
    EXPECT_TRUE(synced.ConversionNeeded(QStringLiteral("web_temperature1")).isEmpty());
    ServerState alone{false, true, false, QStringLiteral("Initialized"), {}};
    EXPECT_TRUE(alone.WhyNotWritable().contains(QStringLiteral("wsrep_ready OFF, state Initialized")));
    // Being ready is not enough: this donor has the same flags as the synced server, and its state
    // alone refuses it.
    ServerState donor{false, true, true, QStringLiteral("Donor/Desynced"), QStringLiteral("MyISAM")};
    EXPECT_TRUE(donor.WhyNotWritable().contains(QStringLiteral("Donor/Desynced")));
    EXPECT_EQ(donor.ConversionNeeded(QStringLiteral("web_temperature2")),
              QStringLiteral("ALTER TABLE web_temperature2 ENGINE = InnoDB"));
    // Outside a cluster MyISAM may stay; the donor above needs the change because Galera
    // replicates InnoDB tables.
    plain.tableEngine = QStringLiteral("MyISAM");
    EXPECT_TRUE(plain.ConversionNeeded(QStringLiteral("web_temperature1")).isEmpty());
}

} // namespace

// The index of all attempts, on SQLite and on PostgreSQL.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

#include "checks/index_attempts.h"
#include "checks/postgres.h"
#include "checks/programs.h"
#include "station/index/database.h"
#include "station/index/folder.h"
#include "station/index/index.h"
#include "station/index/outbox.h"

namespace checks {
namespace {

namespace fs = std::filesystem;
using namespace station::index;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

class Folder {
  public:
    Folder() : path_(scratch("index")) { fs::create_directories(path_); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    std::string text() const { return path_; }

  private:
    fs::path path_;
};

// Each case on a database of its own.
class IndexOn : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!is_postgres()) return;
        if (!Postgres::is_installed()) GTEST_SKIP() << "PostgreSQL is not installed";
        if (!postgres_) postgres_ = std::make_unique<Postgres>();
    }
    static void TearDownTestSuite() { postgres_.reset(); }
    std::string new_url() {
        return is_postgres() ? postgres_->new_database()
                             : (folder_ / ("t" + std::to_string(++files_) + ".sqlite")).string();
    }
    static bool is_postgres() { return GetParam() == std::string("PostgreSQL"); }

    Folder folder_;
    static inline std::unique_ptr<Postgres> postgres_;  // one for all cases
    int files_ = 0;
};

INSTANTIATE_TEST_SUITE_P(, IndexOn, testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& each) { return std::string(each.param); });

std::vector<AttemptRecord> generated(int count) {
    std::mt19937 random(7);
    std::vector<AttemptRecord> records;
    for (int i = 0; i < count; ++i) {
        AttemptRecord record = generated_attempt(random, i);
        // Days and boards close together, so that much is tested again.
        record.serial = "S" + std::to_string(random() % 60);
        record.model = random() % 3 == 0 ? "A" : "B";
        record.start.utc_ms = 1767225600000 + (random() % 40) * 3600'000;
        record.start.zone_min = random() % 2 == 0 ? 480 : -300;
        if (random() % 3 == 0) record.verdict = "FAIL", record.items[3].verdict = "FAIL";
        records.push_back(record);
    }
    return records;
}

// The definition, without the index: boards by their first attempt ever that counts.
struct Expected {
    std::map<std::string, std::int64_t> boards, first_pass, final_pass, items, causes, drift;
};

// With an item as if nothing else could fail.
Expected expected(const std::vector<AttemptRecord>& records, const std::string& station = {},
                  const std::string& only_item = {}) {
    std::map<std::pair<std::string, std::string>, std::vector<const AttemptRecord*>> attempts;
    for (const AttemptRecord& record : records) {
        if (record.mark == "production" && record.verdict != "INCOMPLETE") {
            attempts[{record.serial, record.model}].push_back(&record);
        }
    }
    Expected expected;
    for (auto& [board, list] : attempts) {
        std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) {
            return std::pair(a->start.utc_ms, a->id) < std::pair(b->start.utc_ms, b->id);
        });
        const AttemptRecord& first = *list.front();
        if (!station.empty() && first.station != station) continue;
        const std::string day = to_iso(first.start).substr(0, 10);
        const auto item = std::find_if(first.items.begin(), first.items.end(),
                                       [](const Item& each) { return each.verdict != "PASS"; });
        const bool good =
            first.verdict == "PASS" || (!only_item.empty() && item->name != only_item);
        ++expected.boards[day];
        expected.first_pass[day] += good;
        expected.final_pass[day] += list.back()->verdict == "PASS" || (good && !only_item.empty());
        for (const Measurement& each : first.measurements) {
            ++expected.drift[day + " " + std::to_string(each.value)];
        }
        if (good) continue;
        ++expected.items[item->name];
        ++expected.causes[first.causes.empty() ? "" : first.causes.front().defect];
    }
    return expected;
}

std::string dashes(const std::string& day) {
    return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6);
}

void expect_yields(Index& index, const Expected& expected, const Filter& filter = {}) {
    Expected got;
    for (const Yield& yield : index.yield_by(By::day, filter)) {
        if (yield.boards == 0) continue;
        const std::string day = dashes(yield.key);
        got.boards[day] = yield.boards;
        got.first_pass[day] = yield.first_pass;
        got.final_pass[day] = yield.final_pass;
        EXPECT_EQ(yield.boards, yield.first_pass + yield.first_fail + yield.first_not_proven);
    }
    EXPECT_EQ(got.boards, expected.boards);
    EXPECT_EQ(got.first_pass, expected.first_pass);
    EXPECT_EQ(got.final_pass, expected.final_pass);
    for (const auto& item : index.failing_items(filter)) {
        got.items[item.name] = item.fail + item.not_proven;
    }
    EXPECT_EQ(got.items, expected.items);
    for (const auto& cause : index.likely_causes(filter))
        got.causes[cause.defect] = cause.boards;
    EXPECT_EQ(got.causes, expected.causes);
    for (const auto& cell : index.drift("rtc.difference", filter)) {
        got.drift[dashes(std::to_string(cell.day)) + " " + std::to_string(cell.value)] =
            cell.boards;
    }
    EXPECT_EQ(got.drift, expected.drift);
}

std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& problem) {
        return problem.what();
    }
    return "not refused";
}

TEST(IndexRecord, TimesKeepTheirZoneAndNonsenseIsRefused) {
    const Time time = parse_time("2026-11-23T00:20:05.120+08:00");
    EXPECT_EQ(time.utc_ms, 1795364405120);
    EXPECT_EQ(to_iso(time), "2026-11-23T00:20:05.120+08:00");
    EXPECT_EQ(local_day(time), 20261123);
    EXPECT_EQ(local_day({time.utc_ms, 0}), 20261122);
    EXPECT_EQ(to_iso(parse_time("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59.000+00:00");
    EXPECT_EQ(to_iso(parse_time("2026-01-01T00:00:00.001-03:30")), "2026-01-01T00:00:00.001-03:30");
    for (const char* text :
         {"", "2026", "2026-02-29T00:00:00Z", "2026-11-23T24:00:00Z", "2026-11-23 00:00:00Z",
          "2026-11-23T00:00:00", "2026-11-23T00:00:00+0800", "2026-11-23T00:00:00.1Z",
          "2026-11-23T00:00:00Z ", "2026-11-23T00:00:00+99:00", "-026-11-23T00:00:00Z"}) {
        EXPECT_THROW(parse_time(text), std::invalid_argument) << text;
    }
}

TEST(IndexRecord, WhatIsNoJudgementIsRefused) {
    const AttemptRecord record = full_attempt();
    const auto json = nlohmann::json::parse(to_json(record).dump());
    EXPECT_EQ(from_json(json), record);
    for (const char* change :
         {R"({"verdict":"GOOD"})", R"({"mark":"test"})", R"({"start":"yesterday"})",
          R"({"id":null})", R"({"items":[{"name":"a","verdict":"good"}]})", R"({"plan":null})",
          R"({"drift":[{"fact":"a","value":"1"}]})"}) {
        auto changed = json;
        changed.merge_patch(nlohmann::json::parse(change));
        EXPECT_ANY_THROW(from_json(changed)) << change;
    }
}

TEST_P(IndexOn, KeepsEveryFieldAndByte) {
    AttemptRecord record = full_attempt();
    constexpr std::string_view bytes = "a\0b\\x41\\\xB5\xDA\xED\xA0\x80'\";--\x7F"sv;
    record.operator_id = std::string(bytes) + "第1步";
    const std::string url = new_url();
    EXPECT_THAT(Index(url).add({&record, 1}), ElementsAre(Added::stored));
    record.attempt = 1;
    Index index(url);
    EXPECT_THAT(index.history(record.serial), ElementsAre(record));
    EXPECT_THAT(index.history("45270-2648-041"), IsEmpty());
    EXPECT_THAT(index.other_serials("00:11:22:33:44:56", "other"), ElementsAre(record.serial));
    EXPECT_THAT(index.other_serials("00:11:22:33:44:56", record.serial), IsEmpty());
    EXPECT_EQ(index.same_failures(record.serial, record.model, "alarm run sata"), 1);
    EXPECT_EQ(index.next_attempt(record.serial, record.model), 2);
    EXPECT_EQ(index.next_attempt(record.serial, "QM"), 1);
}

TEST_P(IndexOn, TakesEachAttemptOnceByItsId) {
    Index index(new_url());
    std::vector<AttemptRecord> twice = {full_attempt(), full_attempt()};
    EXPECT_THAT(index.add(twice), ElementsAre(Added::stored, Added::known));
    twice[1].journal_hash[0] = 'x';
    twice[1].verdict = "PASS";
    EXPECT_THAT(index.add(twice), ElementsAre(Added::known, Added::conflict));
    EXPECT_THAT(index.history(twice[0].serial), SizeIs(1));
    EXPECT_EQ(index.yield({}).first_fail, 1);
    EXPECT_EQ(index.attempts(), 1);
}

TEST_P(IndexOn, CountsByTheFirstAttemptEverInWhateverOrderTheyArrive) {
    const std::vector<AttemptRecord> records = generated(400);
    const Expected all = expected(records);
    ASSERT_GT(all.items.size(), 4u);
    ASSERT_GT(all.causes.size(), 4u);
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::vector<AttemptRecord> shuffled = records;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        Index index(new_url());
        for (std::size_t at = 0; at < shuffled.size(); at += 16) {
            index.add(std::span(shuffled).subspan(at, std::min<std::size_t>(16, 400 - at)));
        }
        expect_yields(index, all);
        // A filter chooses by the first attempt, and never makes another one the first.
        expect_yields(index, expected(records, "3L15"), {0, 0, "", "3L15", ""});
        for (const FailingItem& item : index.failing_items({}))
            expect_yields(index, expected(records, "3L15", item.name),
                          {0, 0, "", "3L15", "", item.name});
        EXPECT_FALSE(index.recount());
        std::map<std::string, std::vector<std::int64_t>> numbers;
        index.for_each({}, [&](const AttemptRecord& record) {
            numbers[record.serial + record.model].push_back(record.attempt);
            return true;
        });
        for (const auto& [board, list] : numbers) {
            std::vector<std::int64_t> counted(list.size());
            std::iota(counted.begin(), counted.end(), 1);
            EXPECT_EQ(list, counted) << board;
        }
    }
}

TEST_P(IndexOn, EveryNumberOpensTheBoardsBehindIt) {
    const std::vector<AttemptRecord> records = generated(400);
    Index index(new_url());
    index.add(records);
    const auto lines = [&](Behind behind) {
        behind.limit = 1000;
        return std::int64_t(index.boards({}, behind).size());
    };
    const Yield all = index.yield({});
    EXPECT_EQ(lines({}), all.boards);
    EXPECT_EQ(lines({.first = "PASS"}), all.first_pass);
    EXPECT_EQ(lines({.first = "NOT PROVEN"}), all.first_not_proven);
    EXPECT_EQ(lines({.final = "not PASS"}), all.boards - all.final_pass);
    for (const FailingItem& item : index.failing_items({})) {
        EXPECT_EQ(lines({.item = item.name}), item.fail + item.not_proven);
        Filter filter;
        filter.item = item.name;
        const Yield of_item = index.yield(filter);
        EXPECT_EQ(of_item.boards, all.boards);
        EXPECT_EQ(lines({.without_item = item.name}), of_item.first_pass);
        EXPECT_EQ(lines({.without_item = item.name, .or_passed_later = true}), of_item.final_pass);
        EXPECT_EQ(lines({.first = "FAIL", .item = item.name}), of_item.first_fail);
        EXPECT_EQ(lines({.final = "not PASS", .item = item.name}),
                  of_item.boards - of_item.final_pass);
    }
    for (const LikelyCause& cause : index.likely_causes({})) {
        Behind behind;
        behind.cause = cause.defect;
        behind.cause_unknown = cause.defect.empty();
        EXPECT_EQ(lines(behind), cause.boards);
    }
    for (const DriftCell& cell : index.drift("rtc.difference", {})) {
        Behind behind{.fact = "rtc.difference", .value = cell.value, .limit = 1000};
        EXPECT_EQ(index.boards({cell.day, cell.day, "", "", ""}, behind).size(),
                  std::size_t(cell.boards));
    }
    EXPECT_EQ(index.left_out("INCOMPLETE", {}, 1000).size(), std::size_t(all.incomplete));
    EXPECT_EQ(index.left_out("reference", {}, 1000).size(), std::size_t(all.reference));
    EXPECT_EQ(index.left_out("trial", {}, 1000).size(), std::size_t(all.trial));
    EXPECT_GT(all.incomplete, 0);
    EXPECT_THAT(index.models(), ElementsAre("A", "B"));
    EXPECT_THAT(index.stations(), SizeIs(10));
    EXPECT_THAT(index.plans(), SizeIs(4));
    EXPECT_EQ(index.measured_facts().at(0).unit, "s");
}

TEST_P(IndexOn, SaysHowOftenTheFirstCauseWasRepaired) {
    Index index(new_url());
    AttemptRecord first = full_attempt(), second = first, third = first;
    first.repairs.clear();
    second.id = "3L02-20261123-0089";
    second.repairs[0].of = first.id;
    third.id = "3L02-20261123-0090";
    third.repairs[0].of = second.id;
    third.repairs[0].defect = "alarm.stuck = [6]";
    index.add(std::vector{first, second, third});
    EXPECT_EQ(index.cause_hits().repairs, 2);
    EXPECT_EQ(index.cause_hits().first_cause, 1);
}

TEST_P(IndexOn, DeletesAndChangesNothing) {
    const std::string url = new_url();
    Index index(url);
    const AttemptRecord record = full_attempt();
    index.add({&record, 1});
    for (const char* table : {"attempts", "items", "reasons", "causes", "measurements", "repairs",
                              "addresses", "plans"}) {
        const std::string name = table;
        const std::string column = name == "attempts" || name == "plans" ? "number" : "attempt";
        for (const std::string& statement :
             {"DELETE FROM " + name, "UPDATE " + name + " SET " + column + " = 7"}) {
            EXPECT_THAT(refusal([&] { Database(url).session() << statement; }),
                        HasSubstr("the index keeps what it has"))
                << statement;
        }
    }
    EXPECT_THAT(index.history(record.serial), SizeIs(1));
}

TEST_P(IndexOn, IsNotOpenedByAnOlderProgram) {
    const std::string url = new_url();
    { Index index(url); }
    Database(url).session() << "INSERT INTO q7_schema(version) VALUES (99)";
    EXPECT_THAT(refusal([&] { Index index(url); }), HasSubstr("made by a newer program"));
}

TEST_P(IndexOn, FindsSummariesThatAreWrongAndMakesThemAgain) {
    const std::string url = new_url();
    const std::vector<AttemptRecord> records = generated(100);
    { Index(url).add(records); }
    for (const char* damage :
         {"UPDATE tallies SET boards = boards + 1", "DELETE FROM boards WHERE model = 'A'",
          "UPDATE boards SET final = 'PASS'", "DELETE FROM tallies WHERE kind = 'item'"}) {
        Database(url).session() << damage;
        EXPECT_TRUE(Index(url).recount()) << damage;
        Index index(url);
        expect_yields(index, expected(records));
        EXPECT_FALSE(index.recount());
    }
}

// The time that storing takes, and the outcome.
std::pair<std::chrono::milliseconds, Outbox::Stored> timed(Outbox& outbox,
                                                           const AttemptRecord& record) {
    const auto before = std::chrono::steady_clock::now();
    const Outbox::Stored stored = outbox.store(record);
    return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                  - before),
            stored};
}

bool in_time(const std::function<bool()>& condition) {
    for (int i = 0; i < 150; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST_P(IndexOn, LockedForLongerThanTwoSecondsGetsTheAttemptLater) {
    const std::string url = new_url();
    Database holder(url);
    Outbox outbox(folder_ / "unsent", url);
    AttemptRecord record = full_attempt();
    EXPECT_TRUE(outbox.store(record).committed);
    EXPECT_EQ(outbox.unsent(), 0u);

    holder.begin_write();
    record.id = "3L02-20261123-0089";
    const auto [time, stored] = timed(outbox, record);
    EXPECT_FALSE(stored.committed);
    EXPECT_EQ(stored.unsent, 1u);
    EXPECT_LT(time, 3500ms);
    EXPECT_TRUE(in_time([&] { return !outbox.problem().empty(); }));
    holder.rollback();
    record.id = "3L02-20261123-0090";
    EXPECT_TRUE(outbox.store(record).committed);
    EXPECT_TRUE(in_time([&] { return outbox.unsent() == 0; }));
    EXPECT_THAT(Index(url).history(record.serial), SizeIs(3));
    EXPECT_EQ(outbox.problem(), "");
}

TEST(IndexOutbox, GoesOnWithoutAnAnswerFromTheDatabase) {
    // A server that takes connections and says nothing.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string url =
        "postgresql://line:secret@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/q7";
    Folder folder;
    {
        Outbox outbox(folder / "unsent", url);
        const auto [time, stored] = timed(outbox, full_attempt());
        EXPECT_FALSE(stored.committed);
        EXPECT_EQ(stored.unsent, 1u);
        EXPECT_LT(time, 3500ms);
        EXPECT_TRUE(in_time([&] { return !outbox.problem().empty(); }));
        EXPECT_EQ(outbox.problem().find("secret"), std::string::npos);
    }
    close(listener);
    // The copy outlives the program.
    Outbox later(folder / "unsent", folder / "index.sqlite");
    EXPECT_TRUE(in_time([&] { return later.unsent() == 0; }));
    EXPECT_THAT(Index(folder / "index.sqlite").history(full_attempt().serial), SizeIs(1));
}

TEST(IndexOutbox, ABadCopyStaysAndHoldsNothingUp) {
    Folder folder;
    fs::create_directories(folder / "unsent");
    std::ofstream(folder / "unsent/1.json") << "{\"id\":";
    AttemptRecord other = full_attempt();
    other.journal_hash[0] = 'x';
    { Index(folder / "index.sqlite").add({&other, 1}); }
    Outbox outbox(folder / "unsent", folder / "index.sqlite");
    EXPECT_FALSE(outbox.store(full_attempt()).committed);  // the id is taken
    AttemptRecord record = full_attempt();
    record.id = "3L02-20261123-0099";
    EXPECT_TRUE(outbox.store(record).committed);
    EXPECT_EQ(outbox.unsent(), 2u);
    EXPECT_THROW(outbox.store({}), std::invalid_argument);
    record.id = "../../etc/passwd";
    EXPECT_THROW(outbox.store(record), std::invalid_argument);
}

TEST(IndexOutbox, ADiskThatIsFullIsSaid) {
    Folder folder;
    fs::create_directories(folder / "unsent");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit nothing{0, 0};
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &nothing);
        try {
            write_waiting_copy(folder / "unsent", full_attempt());
        } catch (const std::system_error& error) {
            _exit(error.code().value() == EFBIG ? 3 : 4);
        }
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_TRUE(fs::is_empty(folder / "unsent"));
}

TEST(IndexFolder, TakesJudgementsAndWaitingCopiesAndNamesTheRest) {
    Folder folder;
    fs::create_directories(folder / "20261123");
    fs::create_directories(folder / "unsent");
    const auto journal = [&](const std::string& id, const std::string& text) {
        const std::string path = folder / ("20261123/" + id + ".journal");
        std::ofstream(path) << text;
        return path;
    };
    std::mt19937 random(3);
    std::vector<AttemptRecord> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back(generated_attempt(random, i));
        journal(records[i].id, "");
        std::ofstream(folder / ("20261123/" + records[i].id + ".judgement.json"))
            << judgement_of(records[i]) << "\n";
    }
    journal("x", "");
    std::ofstream(folder / "20261123/x.judgement.json") << "{}";
    journal("running", "");
    const std::string cut_off = journal("cut", "no journal\n");
    fs::last_write_time(cut_off, fs::last_write_time(cut_off) - 2h);
    write_waiting_copy(folder / "unsent", records[0]);
    write_waiting_copy(folder / "unsent", full_attempt());
    Index index(folder / "index.sqlite");
    std::vector<std::string> complaints;
    const auto run = [&] {
        return index_folder(index, folder.text(),
                            [&](const std::string& line) { complaints.push_back(line); });
    };
    const FolderResult first = run();
    EXPECT_EQ(first.stored, 4);
    EXPECT_EQ(first.known, 1);
    EXPECT_EQ(first.running, 1);
    EXPECT_EQ(first.problems, 2);
    EXPECT_THAT(complaints, ElementsAre(HasSubstr("cut.journal"), HasSubstr("x.journal")));
    EXPECT_TRUE(fs::is_empty(folder / "unsent"));
    EXPECT_EQ(run().known, 3);
    records[0].attempt = 1;
    EXPECT_THAT(index.history(records[0].serial), ElementsAre(records[0]));
}

TEST(IndexPostgres, TheLinesAccountCannotDeleteOrChange) {
    if (!Postgres::is_installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    Postgres postgres;
    postgres.execute("CREATE ROLE line LOGIN");
    EXPECT_THAT(refusal([&] { Index(postgres.url("postgres", "line")); }), HasSubstr("denied"));
    const AttemptRecord record = full_attempt();
    Index owner(postgres.url());
    owner.grant("line");
    Index line(postgres.url("postgres", "line"));
    EXPECT_THAT(line.add({&record, 1}), ElementsAre(Added::stored));
    AttemptRecord again = record;
    again.id = "3L02-20261123-0089";
    EXPECT_THAT(line.add({&again, 1}), ElementsAre(Added::stored));
    EXPECT_EQ(line.yield({}).boards, 1);
    for (const char* table : {"attempts", "items", "reasons", "causes", "measurements", "repairs",
                              "addresses", "plans", "boards", "tallies", "choices"}) {
        for (const std::string statement : {"DELETE FROM ", "TRUNCATE "}) {
            EXPECT_THAT(refusal([&] {
                            Database(postgres.url("postgres", "line")).session()
                                << statement + table;
                        }),
                        HasSubstr("permission denied"))
                << table;
        }
    }
    EXPECT_THAT(refusal([&] {
                    Database(postgres.url("postgres", "line")).session()
                        << "UPDATE attempts SET verdict = 'PASS'";
                }),
                HasSubstr("permission denied"));
    EXPECT_EQ(owner.attempts(), 2);
}

}  // namespace
}  // namespace checks

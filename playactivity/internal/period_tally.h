// The statistics' tally: play time per local day, week, month or year. Each
// session is split at the local midnights it spans and its parts are added
// to the periods they fall in; undated sessions are counted apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "id_index.h"
#include "local_calendar.h"
#include "play_record.h"

namespace playactivity {
class Titles;
}

namespace playactivity {

// The first day of the period of `day`: the day itself, its week's Monday,
// its month's or its year's first day.
DayNumber periodStartOf(DayNumber day, Grouping by);

// What is counted: the periods, and the days kept (both included).
struct PeriodScope {
  Grouping by = Grouping::Day;
  bool hasFrom = false;
  bool hasTo = false;
  DayNumber from = 0;
  DayNumber to = 0;
};

struct Period {
  DayNumber start = 0;
  long long playTime = 0;
  long long sessions = 0;  // with time in the period
  long long games = 0;
  long long interrupted = 0;
  // The game with the most time in the period, the lowest id among equals.
  long long topGame = kNoGame;
  long long topGamePlayTime = 0;
};

// A game's (or title's) time.
struct GameTime {
  long long game = kNoGame;
  long long seconds = 0;
};

// One game's (or title's) play in one period.
struct GamePeriod {
  long long game = kNoGame;
  Period period;
};

struct PeriodTotals {
  HeapArray<Period> periods;  // those with play only, oldest first
  long long playTime = 0;
  long long sessions = 0;  // with time in the periods; one over midnight counts once
  // The imported sessions (another tracker's time) are in no period: counted
  // in the totals below, and per game (its title with titles).
  CountedApart apart;
  HeapArray<GameTime> importedByGame;  // the most first, then the lowest id
  // The totals: the periods' play and the imported (undated play stays
  // apart).
  long long totalPlayTime() const { return playTime + apart.imported.playTime; }
  long long totalSessions() const { return sessions + apart.imported.sessions; }
};

class PeriodTally {
 public:
  // Counts in local days from the day of `earliest` (earliestDatedMoment)
  // to the day of `now`, both Unix seconds.
  PeriodTally(const PeriodScope& scope, long long now, long long earliest);

  // Room for the parts of about `sessions` sessions; without it they are
  // kept all the same, in more steps.
  void reserve(size_t sessions);
  // Counts one session; false when memory runs out.
  [[nodiscard]] bool add(const SessionRow& row);
  // The periods and totals of everything added; false when memory runs out.
  [[nodiscard]] bool finish(PeriodTotals& totals);
  // Instead of finish, for sessions whose games are places 0..n-1 of the
  // caller's: each game's periods, oldest first, the games in the order
  // `rankOf` (by place) gives them; for every game at once what finish gives
  // of its sessions alone (the imported and undated sessions are not in
  // them).
  [[nodiscard]] bool finishByGame(HeapArray<GamePeriod>& periods, const HeapArray<size_t>& rankOf);

 private:
  // One session's time within one period: 16 bytes, since a million
  // sessions make a million of them or more. A period (its first day,
  // counted from periodBase_) and the time within it (at most a year) fit
  // 32 bits.
  struct Piece {
    long long game;
    int32_t period;
    uint32_t seconds : 31;
    uint32_t interrupted : 1;
  };
  static_assert(sizeof(Piece) == 16, "a piece stays small");

  int32_t periodOf(DayNumber day) const;
  bool addPiece(long long game, DayNumber day, long long seconds, bool interrupted, size_t sessionFirstPiece);
  bool addImported(const SessionRow& row);
  Period periodOf(const Piece* first, const Piece* last) const;

  PeriodScope scope_;
  long long now_;
  long long earliest_;
  LocalCalendar calendar_;
  DayNumber firstDay_;
  DayNumber lastDay_;
  // Periods are kept as days after the first period's start, which lies
  // before the first day by less than a year.
  DayNumber periodBase_;
  HeapArray<Piece> pieces_;
  long long sessions_ = 0;
  CountedApart apart_;
  TotalsById importedByGame_;
};

// Reads every session of `record` into `totals`, counted as `scope` says up
// to `now`; false when the read fails (the record tells why). With
// `titles`, a period's games and its top game are titles: each session
// counts under the id that stands for its game's title.
bool tallyPeriods(PlayRecord& record, const PeriodScope& scope, long long now, PeriodTotals& totals,
                  const Titles* titles = nullptr);

// The statistics by title, as people read them: reads the games into
// `games` and `titles`, narrows the record to the title of the game file at
// `path` when one is given (every disc and region copy; a path of no game
// counts nothing), and tallies as tallyPeriods with the titles. False when
// the read fails (the record tells why).
bool tallyTitlePeriods(PlayRecord& record, const char* path, const PeriodScope& scope, long long now, Games& games,
                       Titles& titles, PeriodTotals& totals);

}  // namespace playactivity

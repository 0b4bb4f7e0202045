#pragma once
// Which leaderboards exist and which request serves which character, speed class and world: one
// experience board per character ("char-%u.total-xp"), one arcade board per speed class ("arcade.%s"),
// one board per world and speed class ("%s.%s"), and the level, Dark Flight and Zone requests.
#include <cstdint>

#include "App/Data/qw_ScoreBoardRequest.h"

namespace qw {

// Filled by the catalog loaders.
void resize_character_boards(uint32_t count);
void register_character_board(uint32_t char_index, int32_t uid);
void refresh_character_rank(uint32_t char_index);
void resize_world_boards(uint32_t count);
// One board per speed class, at most 4 (more is an error; the first 4 get boards).
void register_world_boards(uint32_t world_index, const char* scoreboard);

// After the worlds, before the save data.
void init_arcade_ranks();

uint32_t global_rank_count();
uint32_t arcade_rank_count();
ScoreBoardRequest* arcade_rank(uint32_t i);
ScoreBoardRequest* global_rank(uint32_t i);
uint32_t world_board_count(uint32_t world_index);
uint32_t world_board(uint32_t world_index, uint32_t speed_class);

// The five kinds: Arcade (one per speed class, board fixed at set-up), Challenge (the current world's
// board of the current speed class), Dark Flight ("darkflight.%s" of the current speed class), Zone
// ("Zone") and the characters' total experience (one per character; submits the profile's total_xp and
// shows the top of the board to a player not on it).
class ArcadeRankRequest final : public ScoreBoardRequest {};
class ChallengeRankRequest final : public ScoreBoardRequest {
protected:
  uint32_t choose_board() override;
  bool keeps_scores() const override { return true; }
};
class DarkFlightRankRequest final : public ScoreBoardRequest {
protected:
  uint32_t choose_board() override;
  bool keeps_scores() const override { return true; }
};
class ZoneRankRequest final : public ScoreBoardRequest {
protected:
  uint32_t choose_board() override;
  bool keeps_scores() const override { return true; }
};
class GlobalRankRequest final : public ScoreBoardRequest {
protected:
  int32_t value_for(int32_t score) override;
  bool top_when_unranked() const override { return true; }
};

// Out of range (no character, a speed class past the boards): an error and an idle request with no board.
ScoreBoardRequest& cur_global_rank();
ScoreBoardRequest& cur_arcade_rank();
ScoreBoardRequest& challenge_rank();
ScoreBoardRequest& darkflight_rank();
ScoreBoardRequest& zone_rank();

} // namespace qw

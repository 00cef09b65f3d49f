// Declarations of the engine command handlers named in core/adv_command_list.h.
//
// Each module that implements a command group declares its handlers in its own header,
// `int name(ScriptMachine* machine);`, and that header is included here, so that the dispatch
// table sees every function the list names.
#pragma once

#include "core/adv_maths.h"
#include "core/adv_skip.h"
#include "core/adv_system_commands.h"
#include "core/adv_thread.h"
#include "core/adv_wait.h"
#include "core/script_machine.h"
#include "graphics/action_commands.h"
#include "graphics/display_op.h"
#include "graphics/fx_slot.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_commands_attr.h"
#include "graphics/layer_commands_transition.h"
#include "graphics/movie_commands.h"
#include "graphics/screen_effect.h"
#include "save/save_commands.h"
#include "utility/edit_dialog.h"
#include "utility/file_commands.h"
#include "utility/ini_commands.h"
#include "utility/player_name.h"
#include "utility/script_commands.h"
#include "utility/string_commands.h"
#include "utility/system_queries.h"
#include "utility/tips_dictionary.h"
#include "utility/value_tables.h"
#include "story/backlog_commands.h"
#include "story/bgm_commands.h"
#include "story/se_commands.h"
#include "story/text_line_commands.h"
#include "story/text_window_commands.h"
#include "story/tips_commands.h"
#include "story/voice_commands.h"

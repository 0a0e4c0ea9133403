// Everything of CLAP 1.2.2 this project uses.
#pragma once

#include "plugin/clap/entry.hpp"
#include "plugin/clap/events.hpp"
#include "plugin/clap/ext_audio_ports.hpp"
#include "plugin/clap/ext_gui.hpp"
#include "plugin/clap/ext_latency.hpp"
#include "plugin/clap/ext_params.hpp"
#include "plugin/clap/ext_preset_load.hpp"
#include "plugin/clap/ext_state.hpp"
#include "plugin/clap/ext_thread_check.hpp"
#include "plugin/clap/ext_timer.hpp"
#include "plugin/clap/host.hpp"
#include "plugin/clap/plugin.hpp"
#include "plugin/clap/preset_discovery.hpp"
#include "plugin/clap/process.hpp"

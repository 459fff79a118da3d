#pragma once

// CLAP 1.2.2 "clap.note-ports". Not offering it tells the host the plug-in has no note ports,
// which is all an effect needs, so only the id is declared.

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

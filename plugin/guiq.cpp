/*
 * Turns queued editor events into CLAP events, oldest first, and offers them to the host's output
 * list. guiQM is held for the whole drain, so a producer that takes it waits until the queue is
 * empty.
 */
#include "plugin/guiq.hpp"

void emit_gui(Plugin* p, const clap_output_events* out) {  // [audio] or [main], as flush
    std::lock_guard<std::mutex> lock(p->guiQM);
    while (!p->guiQ.empty()) {
        Plugin::GuiEv e = p->guiQ.front();
        // Popped before out is tested, so a null out still empties the queue.
        p->guiQ.pop_front();
        if (!out || !out->try_push) continue;
        if (e.kind == 0) {
            clap_event_param_value ev{};
            ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            ev.param_id = clap_id(e.id);
            ev.cookie = nullptr;
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = e.value;
            out->try_push(out, &ev.header);
        } else {
            clap_event_param_gesture ev{};
            uint16_t type = e.kind == 1 ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            ev.param_id = clap_id(e.id);
            out->try_push(out, &ev.header);
        }
    }
}

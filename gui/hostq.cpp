// Parameter values and gestures from the editor, queued for the host.
#include "gui/editor.hpp"
#include "plugin/params.hpp"

namespace kgui {

void requestFlush(Plugin* p) {  // [main]
    if (!p->host || !p->host->get_extension) return;
    auto* hp = static_cast<const clap_host_params*>(p->host->get_extension(p->host, CLAP_EXT_PARAMS));
    if (hp && hp->request_flush) hp->request_flush(p->host);
}

void pushValue(Plugin* p, int id, double v) {  // [main]
    if (id < 0 || id >= NPARAM) return;
    v = clampParam(id, v);
    if (v == p->params[id].load()) return;
    p->params[id].exchange(v);
    p->dirty.exchange(true);
    {
        std::lock_guard<std::mutex> lock(p->guiQM);
        if (id == p->dragParam) {
            p->guiQ.push_back({id, v, 0});
        } else {
            // A change outside a drag is a gesture of its own for the host's undo.
            p->guiQ.push_back({id, 0, 1});
            p->guiQ.push_back({id, v, 0});
            p->guiQ.push_back({id, 0, 2});
        }
    }
    requestFlush(p);
}

void pushGesture(Plugin* p, int id, bool begin) {  // [main]
    if (id < 0 || id >= NPARAM) return;
    {
        std::lock_guard<std::mutex> lock(p->guiQM);
        if (begin) {
            if (p->dragParam >= 0) p->guiQ.push_back({p->dragParam, 0, 2});
            p->dragParam = id;
            p->guiQ.push_back({id, 0, 1});
        } else {
            if (id != p->dragParam) return;
            p->dragParam = -1;
            p->guiQ.push_back({id, 0, 2});
        }
    }
    requestFlush(p);
}

}  // namespace kgui

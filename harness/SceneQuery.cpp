/*
 * Each query asks the director for the running scene again, so nothing is remembered between calls
 * and a scene change shows at the next one. Lookups by picture share one tree walk, which makes
 * sprite() and count() agree on which sprites exist and in what order. dump() recurses by itself,
 * because each line also needs the node's depth.
 */
#include "SceneQuery.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/Director.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A JSON number with `digits` decimals (null for what JSON cannot hold).
std::string jsonNumber(double v, int digits) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

void walkDrawOrder(eng::Node* node, const std::function<void(eng::Node*)>& fn) {
    if (node) node->walk(fn);
}

}  // namespace

namespace scenequery {

eng::Scene* scene() {
    return eng::Director::get().getRunningScene();
}

eng::Node* sceneLayer() {
    eng::Scene* s = scene();
    if (!s || s->getChildren().empty()) return nullptr;
    return s->getChildren().front();
}

std::string sceneName() {
    eng::Node* layer = sceneLayer();
    return layer ? layer->getName() : std::string();
}

eng::Sprite* sprite(std::string_view picture, int k) {
    eng::Sprite* found = nullptr;
    int seen = 0;
    // The walk runs to its end, so once `found` is set the callback just returns. `seen` grows
    // only on a matching picture: with k = 2 the first match makes it 1, the second makes it 2 and
    // is kept. A k below 1 matches nothing.
    walkDrawOrder(scene(), [&](eng::Node* node) {
        if (found) return;
        auto* sprite = dynamic_cast<eng::Sprite*>(node);
        if (sprite && sprite->getPictureName() == picture && ++seen == k) found = sprite;
    });
    return found;
}

int count(std::string_view picture) {
    int n = 0;
    walkDrawOrder(scene(), [&](eng::Node* node) {
        auto* sprite = dynamic_cast<eng::Sprite*>(node);
        if (sprite && sprite->getPictureName() == picture) ++n;
    });
    return n;
}

bool shown(const eng::Node* node) {
    if (!node || node->getDisplayedOpacity() == 0) return false;
    // Only a scale of exactly 0 hides a node; a negative one, a mirrored sprite, still counts as
    // shown.
    for (const eng::Node* n = node; n; n = n->getParent())
        if (!n->isVisible() || n->getScaleX() == 0 || n->getScaleY() == 0) return false;
    return true;
}

eng::Vec2 center(const eng::Node* node) {
    // The bounding box is in the parent's coordinates, so the parent converts its middle; a root
    // node's middle is returned as it is. `node` must not be null.
    const eng::Node* parent = node->getParent();
    eng::Rect box = node->getBoundingBox();
    eng::Vec2 mid{box.midX(), box.midY()};
    return parent ? parent->convertToWorldSpace(mid) : mid;
}

std::string dump() {
    std::string out;
    std::function<void(eng::Node*, int)> line = [&](eng::Node* node, int depth) {
        auto* sprite = dynamic_cast<const eng::Sprite*>(node);
        out += "{\"depth\":" + std::to_string(depth);
        out += ",\"type\":" + jsonString(node->typeName());
        out += ",\"name\":" + jsonString(node->getName());
        out += ",\"picture\":" + jsonString(sprite ? sprite->getPictureName() : "");
        char buf[256];
        // The strings jsonNumber returns are temporaries that live until this whole call ends, so
        // their c_str() pointers stay valid while snprintf reads them.
        std::snprintf(
            buf, sizeof buf,
            ",\"x\":%s,\"y\":%s,\"scaleX\":%s,\"scaleY\":%s,\"rotation\":%s,"
            "\"visible\":%s,\"opacity\":%d,\"z\":%d,\"tag\":%d,\"actions\":%d}\n",
            jsonNumber(node->getPositionX(), 2).c_str(),
            jsonNumber(node->getPositionY(), 2).c_str(), jsonNumber(node->getScaleX(), 3).c_str(),
            jsonNumber(node->getScaleY(), 3).c_str(), jsonNumber(node->getRotation(), 2).c_str(),
            node->isVisible() ? "true" : "false", int(node->getOpacity()), node->getLocalZOrder(),
            node->getTag(), node->getNumberOfRunningActions());
        out += buf;
        node->sortChildren();  // children in draw order: by z, then arrival
        for (eng::Node* child : node->getChildren()) line(child, depth + 1);
    };
    if (scene()) line(scene(), 0);
    return out;
}

}  // namespace scenequery

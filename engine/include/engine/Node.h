// The scene-graph node: position, anchor, size, scale, rotation, opacity (cascading), colour,
// z-order, tag and children. Nodes own their children, run actions, carry timers and listeners,
// and only do any of that while they are part of the running scene.
//
//     auto* node = eng::Node::create();
//     node->setPosition({100, 200});
//     node->runAction(eng::MoveTo::create(0.5f, {300, 200}));
//     node->scheduleOnce([] { /* later */ }, 1.0f, "later");
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"
#include "engine/Time.h"
#include "engine/Types.h"

namespace eng {

class Action;
class Renderer;
class EventListener;

// Identifies one running action; stays safe to use after the action ended (then it is a no-op).
struct ActionHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class Node : public Ref {
  public:
    static Node* create();
    Node();
    ~Node() override;
    // Nodes alive right now, in the tree or not (leak checks: a replaced scene leaves none).
    static int64_t liveNodes();
    virtual bool init() { return true; }

    // --- Geometry -------------------------------------------------------------------------
    void setPosition(Vec2 p) { position_ = p; }
    void setPosition(float x, float y) { position_ = {x, y}; }
    Vec2 getPosition() const { return position_; }
    void setPositionX(float x) { position_.x = x; }
    void setPositionY(float y) { position_.y = y; }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    // Normalised; (0.5, 0.5) by default.
    void setAnchorPoint(Vec2 a) { anchor_ = a; }
    Vec2 getAnchorPoint() const { return anchor_; }
    void setContentSize(Size s) { contentSize_ = s; }
    Size getContentSize() const { return contentSize_; }
    void setScale(float s) { scaleX_ = scaleY_ = s; }
    void setScale(float x, float y) { scaleX_ = x, scaleY_ = y; }
    void setScaleX(float x) { scaleX_ = x; }
    void setScaleY(float y) { scaleY_ = y; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    // Degrees, clockwise positive.
    void setRotation(float degrees) { rotation_ = degrees; }
    float getRotation() const { return rotation_; }
    // Layers and scenes are placed by their lower-left corner (and still scaled and rotated
    // about their anchor point); sprites by their anchor point.
    void setPlacedByCorner(bool byCorner) { placedByCorner_ = byCorner; }
    bool isPlacedByCorner() const { return placedByCorner_; }

    // Node space -> parent space.
    Affine nodeToParentTransform() const;
    // Node space -> window space (through every ancestor).
    Affine nodeToWorldTransform() const;
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;
    // The content rectangle after the transform, in the parent's space. Hidden nodes keep it.
    Rect getBoundingBox() const;

    // --- Look -----------------------------------------------------------------------------
    void setVisible(bool v) { visible_ = v; }
    bool isVisible() const { return visible_; }
    void setOpacity(uint8_t o);
    uint8_t getOpacity() const { return opacity_; }
    // Own opacity times the parent's displayed opacity / 255.
    uint8_t getDisplayedOpacity() const;
    void setColor(Color3B c);
    Color3B getColor() const { return color_; }
    // Called whenever the colour or the opacity of this node (or an ancestor) changes.
    virtual void updateColor() {}

    // --- Tree -----------------------------------------------------------------------------
    void addChild(Node* child);
    void addChild(Node* child, int localZ);
    void addChild(Node* child, int localZ, int tag);
    // Detaches from the parent; with cleanup its (and its subtree's) actions, timers and
    // listeners end. Safe inside the node's own handler, timer or action.
    void removeFromParent(bool cleanup = true);
    void removeFromParentAndCleanup(bool cleanup) { removeFromParent(cleanup); }
    void removeChild(Node* child, bool cleanup = true);
    void removeAllChildren();
    Node* getParent() const { return parent_; }
    const std::vector<Node*>& getChildren() const { return children_; }
    Node* getChildByTag(int tag) const;
    void setLocalZOrder(int z);
    int getLocalZOrder() const { return localZ_; }
    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& getName() const { return name_; }
    // Children sorted for drawing: z then arrival order.
    void sortChildren();
    // A short class name for tools and scene dumps ("Sprite", "Layer", or a game class).
    virtual std::string_view typeName() const { return "Node"; }

    // True while the node is part of the running scene (its actions, timers and listeners run).
    bool isRunning() const { return running_; }
    virtual void onEnter();
    virtual void onExit();
    // Ends actions, timers and listeners of this node and its subtree.
    void cleanup();

    // --- Actions --------------------------------------------------------------------------
    ActionHandle runAction(Action* action);
    void stopAllActions();
    void stopAction(ActionHandle handle);
    int getNumberOfRunningActions() const;

    // --- Scheduler ------------------------------------------------------------------------
    // Per-frame update: calls update(dt) every frame while running.
    void scheduleUpdate();
    void unscheduleUpdate();
    bool isUpdateScheduled() const;
    virtual void update(float dt) { (void)dt; }
    // One-shot timer keyed by `key`; arming a key that is still pending does nothing.
    void scheduleOnce(std::function<void()> fn, float delay, std::string key);
    // Repeating timer: first after `delay`, then every `interval`, `times` firings in all
    // (kForever for no end). Same keying as scheduleOnce.
    static constexpr int kForever = -1;
    void schedule(std::function<void()> fn, float interval, int times, float delay,
                  std::string key);
    void unschedule(std::string_view key);
    bool isScheduled(std::string_view key) const;
    // Cancels every timer and the per-frame update; actions are not touched.
    void unscheduleAllCallbacks();
    // Holds every timer and the per-frame update with the time they have left, until resumed.
    void pauseTimers();
    void resumeTimers();
    bool areTimersPaused() const { return timersPaused_; }

    // --- Input ----------------------------------------------------------------------------
    // Registers a listener with scene-graph priority on this node; it lives as long as the node.
    void addEventListener(std::shared_ptr<EventListener> listener);
    void removeEventListener(const EventListener* listener);
    const std::vector<std::shared_ptr<EventListener>>& eventListeners() const { return listeners_; }

    // --- Drawing --------------------------------------------------------------------------
    // Draws the subtree in draw order: children with z < 0, this node, children with z >= 0.
    void visit(Renderer& renderer, const Affine& parentToWorld, uint8_t parentOpacity);
    virtual void draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) {
        (void)renderer, (void)toWorld, (void)displayedOpacity;
    }
    // Walks the subtree in draw order (the same order as visit), hidden nodes included.
    void walk(const std::function<void(Node*)>& fn);

  protected:
    void propagateColor();

  private:
    friend class ActionManager;
    friend class Scheduler;

    Vec2 position_;
    Vec2 anchor_{0.5f, 0.5f};
    Size contentSize_;
    float scaleX_ = 1, scaleY_ = 1;
    float rotation_ = 0;
    bool placedByCorner_ = false;
    bool visible_ = true;
    uint8_t opacity_ = 255;
    Color3B color_;
    int localZ_ = 0;
    uint64_t arrival_ = 0;
    int tag_ = -1;
    std::string name_;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;  // retained
    bool childrenSorted_ = true;
    bool running_ = false;
    bool timersPaused_ = false;
    int runningActions_ = 0;
    std::vector<std::shared_ptr<EventListener>> listeners_;
};

}  // namespace eng

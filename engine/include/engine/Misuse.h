// Wrong calls into the engine. A call that cannot be carried out as asked (a child added twice, an
// action run on two nodes at once, a sequence made of a null action) is reported by name and then
// dropped, so the scene graph stays as it was:
//
//     E/misuse: Node::addChild: Sprite "star" already has a parent (Layer)
//
// The line is always logged. A debug build then stops the process there (the fault shows where it
// was made, with the call on the stack); a release build logs and carries on. Tests that make a
// wrong call on purpose hold a Catch, which keeps the reports and lets a debug build go on too.
//
//     eng::misuse::Catch caught;
//     layer->addChild(sprite);   // sprite already has a parent: nothing changes
//     EXPECT_TRUE(caught.contains("Node::addChild"));
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eng {
class Node;
}

namespace eng::misuse {

// Logs "E/misuse: <call>: <text>" and, in a debug build with no Catch alive, stops the process.
// The caller drops the call afterwards. Main thread only, like the scene graph.
void report(std::string_view call, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True in debug builds: a report no Catch takes stops the process.
bool stops();

// `Sprite "star"`, or `Sprite` for a node with no name: how reports name a node.
std::string describe(const Node* node);

// While alive, reports are kept here and never stop the process. Catches nest; the newest one
// takes the reports.
class Catch {
  public:
    Catch();
    ~Catch();
    Catch(const Catch&) = delete;
    Catch& operator=(const Catch&) = delete;
    // "<call>: <text>", oldest first.
    const std::vector<std::string>& reports() const { return reports_; }
    bool contains(std::string_view text) const;

  private:
    friend void report(std::string_view, const char*, ...);
    std::vector<std::string> reports_;
    Catch* outer_ = nullptr;
};

}  // namespace eng::misuse

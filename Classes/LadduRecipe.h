// The laddu kitchen as data: every piece on the table (picture, where it is created, where it
// slides to when its stage comes near, how it starts out), the pour zone, and the recipe's stage
// machine (which item each stage uses, how, and when the next stage begins). LadduView builds
// the scene from these tables and reads the stage rules from them.
//
//     const laddu::StageRow& st = laddu::stage(4);   // the spoon, dragged; stage 5 after 3.4 s
//     eng::Vec2 home = laddu::homeOf(st.item);
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "engine/Types.h"

namespace laddu {

// Every sprite of the scene, in the order it is created (which is its draw order within a
// z-order). Back/front pairs: the front picture is drawn over the contents.
enum class Piece : unsigned char {
    // The numeric value matters as well as the order: it is the index into kPieces and into the
    // view's own sprite array, so Background must stay 0 and the values must run without gaps.
    Background,
    Table,
    Bowl1Back,
    Bowl1Front,
    // Grows upward out of the bowl, because its row puts the anchor at the bottom edge and starts
    // it at scale 0. The two colour stages then swap its picture.
    Bowl1Contents,
    MilkBowl,
    MilkStream,
    OrangeBottle,
    OrangeDrops,
    RedBottle,
    RedDrops,
    // Serves stages 4 and 16. Stirring leaves it at opacity 0 and scale 0, so addSyrupWater()
    // restores its size, picture, position and finally its full opacity before the second use.
    Spoon,
    Bowl2Back,
    Bowl2Front,
    Bowl2Flour,
    Bowl2Batter,
    FlourJar,
    FlourSpoon,
    YellowJar,
    YellowStream,
    Blender,
    // Serves stages 8 and 15. The first pour leaves it invisible and shrunk to nothing; addSugar()
    // resets it and slides it in again.
    WaterJug,
    WaterStream,
    Stove,
    // Slides in with the stove while still hidden. lightStove() makes it visible once the knob has
    // finished turning.
    Flame,
    StoveKnob,
    PanBack,
    PanFront,
    PanBoondi,
    Oil1,
    Oil2,
    Oil3,
    OilBottle,
    OilStream,
    FryingSkimmer,
    SkimmerLiquid,
    BatterSkimmer,
    BatterDrops,
    NapkinPlate,
    BoondiDish,
    BoondiBowlBack,
    BoondiBowlFront,
    BowlBoondi,
    BowlSugar,
    BowlCardamom,
    SugarBowl,
    SugarSpoon,
    CardamomBowlBack,
    CardamomBowlFront,
    CardamomSpoon,
    LadduDish,
    // One sprite reused for each flight: ShowLaddu() places it at the hands, shows it, lets it
    // jump to the heap and hides it again.
    FlyingLaddu,
    Laddu1,  // laddus 1..16 follow in order
    // Laddus 2 to 15 have no names, but their values are reserved here: Laddu1 is 52, so Laddu16
    // is 67 and Hands goes on at 68. Without the explicit value Laddu16 would be 53, and the later
    // pieces would collide with the heap.
    Laddu16 = Laddu1 + 15,
    Hands,
    EatBanner,
    // Besides cutting the holes, its bounding box decides which laddus count as eaten, so its
    // scale affects how quickly the level is completed.
    Brush,
    // Not a sprite but the number of them, 71, so it must stay last and must not be used as an
    // index.
    kCount,
};
inline constexpr size_t kPieceCount = size_t(Piece::kCount);
// Tied to the span Laddu1 to Laddu16 and to the sixteen heap rows in kPieces. The view's drawing,
// biting and shaping loops run to this number, so a change here needs the enum and the table
// changed too.
inline constexpr int kLaddus = 16;

// Laddus are counted from 1, so laddu 3 gives 52 + 3 - 1 = 54. There is no range check: 0 would
// name FlyingLaddu and 17 would name Hands.
constexpr Piece ladduPiece(int k) {  // laddu k, 1..16
    return Piece(int(Piece::Laddu1) + k - 1);
}

// One sprite as it is created (design coordinates).
struct PieceRow {
    Piece id;
    const char* picture;
    // Also the place slideAway() sends the piece back to, so a piece that must leave the screen
    // needs a start outside it.
    eng::Vec2 start;
    // Also where a dragged item returns when it is released before reaching the pour zone.
    std::optional<eng::Vec2> home = std::nullopt;  // none: it stays where it starts
    int z = 0;
    // Doubles as the usable state: pick() accepts an item only at exactly 255. An item that is to
    // be touched must therefore start at 255 or be brought back to it.
    unsigned char opacity = 255;
    float scale = 1;  // times (sx, sy); 0 = not there yet
    // Separate from opacity: a hidden piece needs a Show action or setVisible(), and fading it in
    // would not reveal it.
    bool hidden = false;
    float rotation = 0;
    // The point of the picture that start and home refer to; the default is its centre.
    eng::Vec2 anchor{0.5f, 0.5f};
};

// Designated initializers must follow the field order of PieceRow, and fields left out take their
// defaults. Sliding pieces start off screen, often 500 units from home: the milk bowl goes from x
// 1268 to 768. Pieces made of two or more pictures need the same offset in each row, or they would
// drift apart while sliding.
inline constexpr std::array<PieceRow, kPieceCount> kPieces = {{
    {.id = Piece::Background, .picture = "LadduView_Bg.png", .start = {512, 384}},
    {.id = Piece::Table, .picture = "LadduView_Table.png", .start = {513, 134}},
    {.id = Piece::Bowl1Back,
     .picture = "LadduView_Tool1_1.png",
     .start = {-162, 206},
     .home = eng::Vec2{338, 206}},
    {.id = Piece::Bowl1Front,
     .picture = "LadduView_Tool1_2.png",
     .start = {-162, 206},
     .home = eng::Vec2{338, 206},
     .z = 2},
    {.id = Piece::Bowl1Contents,
     .picture = "LV_Tool1Liquid.png",
     .start = {-158, 87},
     .home = eng::Vec2{342, 87},
     .scale = 0,
     .anchor = {0.5f, 0}},
    {.id = Piece::MilkBowl,
     .picture = "LV_MilkBowl.png",
     .start = {1268, 258},
     .home = eng::Vec2{768, 258}},
    {.id = Piece::MilkStream, .picture = "LV_MilkFluid1.png", .start = {451, 307}, .opacity = 0},
    {.id = Piece::OrangeBottle,
     .picture = "LV_OrangeBottle.png",
     .start = {1274, 222},
     .home = eng::Vec2{774, 222}},
    {.id = Piece::OrangeDrops, .picture = "LV_OrangeDrops.png", .start = {381, 384}, .opacity = 0},
    {.id = Piece::RedBottle,
     .picture = "LV_RedBottle.png",
     .start = {1274, 222},
     .home = eng::Vec2{774, 222}},
    {.id = Piece::RedDrops, .picture = "LV_RedDrops.png", .start = {381, 384}, .opacity = 0},
    {.id = Piece::Spoon,
     .picture = "LV_Spoon.png",
     .start = {1319, 247},
     .home = eng::Vec2{819, 247}},
    {.id = Piece::Bowl2Back,
     .picture = "LadduView_Tool2_1.png",
     .start = {-165, 207},
     .home = eng::Vec2{335, 207}},
    {.id = Piece::Bowl2Front,
     .picture = "LadduView_Tool2_2.png",
     .start = {-165, 207},
     .home = eng::Vec2{335, 207},
     .z = 2},
    {.id = Piece::Bowl2Flour,
     .picture = "LadduView_Besan.png",
     .start = {-163, 205},
     .home = eng::Vec2{337, 205},
     .opacity = 0},
    {.id = Piece::Bowl2Batter,
     .picture = "LV_BlueBowlBetter1_1.png",
     .start = {-170, 239},
     .home = eng::Vec2{330, 239},
     .opacity = 0},
    {.id = Piece::FlourJar,
     .picture = "LV_GramFlour.png",
     .start = {1255, 233},
     .home = eng::Vec2{755, 233}},
    {.id = Piece::FlourSpoon,
     .picture = "LV_GramFlourSpoon1.png",
     .start = {1303, 309},
     .home = eng::Vec2{803, 309}},
    {.id = Piece::YellowJar,
     .picture = "LV_SmallYellow.png",
     .start = {1271, 203},
     .home = eng::Vec2{771, 203}},
    {.id = Piece::YellowStream,
     .picture = "LV_SmallYellowFlow1.png",
     .start = {365, 304},
     .opacity = 0},
    {.id = Piece::Blender,
     .picture = "LV_Blender1.png",
     .start = {1275, 250},
     .home = eng::Vec2{775, 250}},
    {.id = Piece::WaterJug,
     .picture = "LV_WaterJug.png",
     .start = {1285, 231},
     .home = eng::Vec2{785, 231}},
    {.id = Piece::WaterStream,
     .picture = "LV_WaterJugFlow1.png",
     .start = {412, 294},
     .opacity = 0},
    {.id = Piece::Stove,
     .picture = "LV_Gas.png",
     .start = {-229, 210},
     .home = eng::Vec2{271, 210}},
    {.id = Piece::Flame,
     .picture = "LV_Fire1.png",
     .start = {-261, 266},
     .home = eng::Vec2{239, 266},
     .hidden = true},
    {.id = Piece::StoveKnob,
     .picture = "LV_GasBtn.png",
     .start = {-102, 141},
     .home = eng::Vec2{398, 141}},
    {.id = Piece::PanBack,
     .picture = "LV_Pan1.png",
     .start = {-262, 300},
     .home = eng::Vec2{238, 300}},
    {.id = Piece::PanFront,
     .picture = "LV_Pan2.png",
     .start = {-262, 300},
     .home = eng::Vec2{238, 300},
     .z = 2},
    {.id = Piece::PanBoondi, .picture = "LV_PanBundi1.png", .start = {240, 308}, .opacity = 0},
    {.id = Piece::Oil1, .picture = "LV_PanOil1.png", .start = {244, 300}, .scale = 0},
    {.id = Piece::Oil2, .picture = "LV_PanOil2.png", .start = {244, 300}, .scale = 0},
    {.id = Piece::Oil3, .picture = "LV_PanOil3.png", .start = {244, 300}, .scale = 0},
    {.id = Piece::OilBottle,
     .picture = "LV_OilBottle.png",
     .start = {1254, 223},
     .home = eng::Vec2{754, 223}},
    {.id = Piece::OilStream, .picture = "LV_OilFlowAnim1.png", .start = {322, 362}, .opacity = 0},
    {.id = Piece::FryingSkimmer,
     .picture = "LV_Skimmer1.png",
     .start = {-424, 372},
     .home = eng::Vec2{376, 372}},
    {.id = Piece::SkimmerLiquid,
     .picture = "LV_SkimmerLiquid.png",
     .start = {229, 380},
     .opacity = 0},
    {.id = Piece::BatterSkimmer,
     .picture = "LV_BlueSkimmer1.png",
     .start = {1247, 202},
     .home = eng::Vec2{747, 202}},
    {.id = Piece::BatterDrops,
     .picture = "LV_BlueSkimmerLiquid5.png",
     .start = {198, 461},
     .opacity = 0},
    {.id = Piece::NapkinPlate,
     .picture = "LV_PlateNapkin.png",
     .start = {1452, 164},
     .home = eng::Vec2{752, 164}},
    {.id = Piece::BoondiDish,
     .picture = "LV_Dish.png",
     .start = {1445, 188},
     .home = eng::Vec2{745, 188}},
    {.id = Piece::BoondiBowlBack,
     .picture = "LV_BundiBowl1.png",
     .start = {-249, 236},
     .home = eng::Vec2{251, 236}},
    {.id = Piece::BoondiBowlFront,
     .picture = "LV_BundiBowl2.png",
     .start = {-249, 236},
     .home = eng::Vec2{251, 236},
     .z = 2},
    {.id = Piece::BowlBoondi, .picture = "LV_BowlBundi.png", .start = {238, 225}, .opacity = 0},
    {.id = Piece::BowlSugar,
     .picture = "LV_Suger.png",
     .start = {253, 266},
     .opacity = 0,
     .rotation = 30},
    {.id = Piece::BowlCardamom, .picture = "LV_BowlElaichi.png", .start = {259, 260}, .opacity = 0},
    {.id = Piece::SugarBowl,
     .picture = "LV_SugerBowl.png",
     .start = {1235, 184},
     .home = eng::Vec2{735, 184}},
    {.id = Piece::SugarSpoon,
     .picture = "LV_SugerSpoon1.png",
     .start = {1295, 235},
     .home = eng::Vec2{795, 235}},
    {.id = Piece::CardamomBowlBack,
     .picture = "LV_ElaichiBowl1.png",
     .start = {1256, 195},
     .home = eng::Vec2{756, 195}},
    {.id = Piece::CardamomBowlFront,
     .picture = "LV_ElaichiBowl2.png",
     .start = {1256, 195},
     .home = eng::Vec2{756, 195},
     .z = 2},
    {.id = Piece::CardamomSpoon,
     .picture = "LV_ElaichiSpoon.png",
     .start = {1294, 235},
     .home = eng::Vec2{794, 235}},
    {.id = Piece::LadduDish,
     .picture = "LV_Dish.png",
     .start = {1445, 188},
     .home = eng::Vec2{745, 188}},
    {.id = Piece::FlyingLaddu,
     .picture = "LV_SingleLaddu.png",
     .start = {200, 344},
     .z = 1,
     .hidden = true},
    // The heap on the laddu dish, shown one by one as the shaping goes on.
    {.id = ladduPiece(1), .picture = "LV_SingleLaddu.png", .start = {616, 195}, .hidden = true},
    {.id = ladduPiece(2), .picture = "LV_SingleLaddu.png", .start = {661, 172}, .hidden = true},
    {.id = ladduPiece(3), .picture = "LV_SingleLaddu.png", .start = {715, 170}, .hidden = true},
    {.id = ladduPiece(4), .picture = "LV_SingleLaddu.png", .start = {770, 168}, .hidden = true},
    {.id = ladduPiece(5), .picture = "LV_SingleLaddu.png", .start = {829, 181}, .hidden = true},
    {.id = ladduPiece(6), .picture = "LV_SingleLaddu.png", .start = {882, 198}, .hidden = true},
    {.id = ladduPiece(7), .picture = "LV_SingleLaddu.png", .start = {665, 227}, .hidden = true},
    {.id = ladduPiece(8), .picture = "LV_SingleLaddu.png", .start = {718, 213}, .hidden = true},
    {.id = ladduPiece(9), .picture = "LV_SingleLaddu.png", .start = {776, 206}, .hidden = true},
    {.id = ladduPiece(10), .picture = "LV_SingleLaddu.png", .start = {843, 220}, .hidden = true},
    {.id = ladduPiece(11), .picture = "LV_SingleLaddu.png", .start = {697, 253}, .hidden = true},
    {.id = ladduPiece(12), .picture = "LV_SingleLaddu.png", .start = {760, 240}, .hidden = true},
    {.id = ladduPiece(13), .picture = "LV_SingleLaddu.png", .start = {820, 256}, .hidden = true},
    {.id = ladduPiece(14), .picture = "LV_SingleLaddu.png", .start = {731, 301}, .hidden = true},
    {.id = ladduPiece(15), .picture = "LV_SingleLaddu.png", .start = {793, 305}, .hidden = true},
    {.id = ladduPiece(16), .picture = "LV_SingleLaddu.png", .start = {765, 355}, .hidden = true},
    {.id = Piece::Hands,
     .picture = "LV_LadduAnim09.png",
     .start = {-418, 353},
     .home = eng::Vec2{82, 353}},
    {.id = Piece::EatBanner, .picture = "Eat-it.png", .start = {511, 441}, .z = 10, .scale = 0},
    // Drawn only into the render target; at z -1 it lies under the background on screen.
    {.id = Piece::Brush, .picture = "eat.png", .start = {0, 0}, .z = -1, .scale = 1.1f},
}};

// Compares each row's id with its index. A swapped or repeated row breaks the match, and so does a
// missing one: the array's unfilled last element gets id 0, which is not 70.
constexpr bool piecesInOrder() {
    for (size_t i = 0; i < kPieces.size(); ++i)
        if (size_t(kPieces[i].id) != i) return false;
    return true;
}
// Checked while compiling, because pieceRow() indexes the table directly and would otherwise
// silently return the wrong sprite's data.
static_assert(piecesInOrder(), "kPieces lists every piece once, in the order of Piece");

// Needs no search, thanks to the checked order. The piece must be below kCount; the index is not
// checked.
constexpr const PieceRow& pieceRow(Piece p) {
    return kPieces[size_t(p)];
}
// Falls back to the start for a piece without a home. Bowl1Front gives {338, 206}, while
// MilkStream gives its start, {451, 307}.
constexpr eng::Vec2 homeOf(Piece p) {
    return pieceRow(p).home.value_or(pieceRow(p).start);
}

// Dropping an item succeeds when its whole bounding box reaches this rectangle (design units).
inline constexpr eng::Vec2 kPourZoneOrigin{288, 320};
// The zone covers x 288 to 362 and y 320 to 378 and serves each dragged stage, whichever bowl or
// pan is on the table. carry() scales it by sx and sy and tests for an overlap with the item's
// box, so a large picture drops before the finger itself gets there.
inline constexpr eng::Size kPourZoneSize{74, 58};

// How the child uses a stage's item.
enum class Gesture : unsigned char {
    // The drop lowers the item's opacity to 250 before the reaction runs, which blocks a second
    // pick while the stage number is still the old one.
    Drag,  // pick it, carry it to the pour zone
    // Reacts at the touch itself and bypasses carry(), so the reaction has to mark the item as
    // used on its own.
    Tap,   // touch it
    // pick() returns before it looks at the item, and the stage's entry in the reaction table is
    // null.
    None,  // the last stage: nothing to use
};

// The view keeps only the current stage number and looks the rest up here. That number changes
// through the nextStage() action inside a reaction's sequence, so a reaction without it would
// leave the recipe standing still.
struct StageRow {
    // For the reader: stage() finds a row by its position, so row k - 1 has to carry number k. The
    // compile-time check covers kPieces, not this table.
    int number;
    // A piece may appear in two stages, but an earlier reaction must then return it to opacity
    // 255, or it could not be picked the second time.
    Piece item;
    Gesture gesture;
    // Read when the nextStage() action is built, not when it runs, so the target is fixed at the
    // moment of the drop or tap.
    int next;                             // the stage that follows
    // pour() waits exactly this long. The other reactions reach the same time through the lengths
    // of their own actions, so those must be changed together with this value: stirring takes 4
    // rounds x 4 legs x 0.2 s + 0.2 s of fading = 3.4 s.
    float after;                          // seconds from the drop (or tap) to the next stage
    // Null keeps the current picture. For the three spoons, spoonful() later replaces it with the
    // emptied one.
    const char* loadedPicture = nullptr;  // shown from the pick on
    bool raised = false;                  // drawn over the bowl's front while held (z 2)
};

// Sizes both this table and the view's table of reactions, which are matched by position. A new
// stage needs an entry at the same place in both.
inline constexpr int kStageCount = 18;
inline constexpr int kLastStage = 18;

// The rows form a chain from 1 to 18, and the last one names itself as next. Waits are kept in
// step with the scene: stage 8 ends at 1.5 s, just as bowl 2 starts to leave, and the oil bottle
// for stage 9 starts to slide in at 1.7 s.
inline constexpr std::array<StageRow, kStageCount> kStages = {{
    {.number = 1,
     .item = Piece::MilkBowl,
     .gesture = Gesture::Drag,
     .next = 2,
     .after = 1.5f,
     .raised = true},
    {.number = 2,
     .item = Piece::OrangeBottle,
     .gesture = Gesture::Drag,
     .next = 3,
     .after = 1.5f,
     .raised = true},
    {.number = 3,
     .item = Piece::RedBottle,
     .gesture = Gesture::Drag,
     .next = 4,
     .after = 1.5f,
     .raised = true},
    {.number = 4, .item = Piece::Spoon, .gesture = Gesture::Drag, .next = 5, .after = 3.4f},
    {.number = 5,
     .item = Piece::FlourSpoon,
     .gesture = Gesture::Drag,
     .next = 6,
     .after = 0.6f,
     .loadedPicture = "LV_GramFlourSpoon2.png"},
    {.number = 6, .item = Piece::YellowJar, .gesture = Gesture::Drag, .next = 7, .after = 1.5f},
    {.number = 7, .item = Piece::Blender, .gesture = Gesture::Drag, .next = 8, .after = 3.4f},
    {.number = 8, .item = Piece::WaterJug, .gesture = Gesture::Drag, .next = 9, .after = 1.5f},
    {.number = 9, .item = Piece::OilBottle, .gesture = Gesture::Drag, .next = 10, .after = 1.5f},
    {.number = 10, .item = Piece::StoveKnob, .gesture = Gesture::Tap, .next = 11, .after = 0.5f},
    {.number = 11,
     .item = Piece::BatterSkimmer,
     .gesture = Gesture::Drag,
     .next = 12,
     .after = 1.5f},
    {.number = 12,
     .item = Piece::FryingSkimmer,
     .gesture = Gesture::Tap,
     .next = 13,
     .after = 1.2f},
    {.number = 13, .item = Piece::BoondiDish, .gesture = Gesture::Drag, .next = 14, .after = 1.7f},
    {.number = 14,
     .item = Piece::SugarSpoon,
     .gesture = Gesture::Drag,
     .next = 15,
     .after = 0.6f,
     .loadedPicture = "LV_SugerSpoon2.png"},
    {.number = 15, .item = Piece::WaterJug, .gesture = Gesture::Drag, .next = 16, .after = 1.5f},
    {.number = 16, .item = Piece::Spoon, .gesture = Gesture::Drag, .next = 17, .after = 3.4f},
    {.number = 17,
     .item = Piece::CardamomSpoon,
     .gesture = Gesture::Drag,
     .next = 18,
     .after = 0.6f,
     .loadedPicture = "LV_ElaichiSpoon2.png"},
    // Nothing to use: the hands shape the laddus by themselves, then they are eaten.
    {.number = 18, .item = Piece::Hands, .gesture = Gesture::None, .next = 18, .after = 0},
}};

// Stage 4 is kStages[3], the spoon. The number is not checked: 0 would wrap to a huge index, so
// the view starts its counter at 1.
constexpr const StageRow& stage(int number) {  // 1..18
    return kStages[size_t(number - 1)];
}

// A pour: the item tips over the bowl and its stream runs; after the stage's time the item
// vanishes and the next stage begins.
struct PourRow {
    Piece item;
    const char* pouring;  // the item's tipped picture
    // The item jumps here at once, without a slide, from wherever the finger dropped it.
    eng::Vec2 at;         // where it tips
    // Created at opacity 0. It fades in for 0.3 s, plays the frames, holds if asked to, and fades
    // out for 0.2 s.
    Piece stream;
    std::array<const char*, 5> frames;
    // Chosen with hold so that the stream ends as the stage does: 0.3 + 5 x 0.2 + 0.2 = 1.5 s.
    // Slower frames would leave the stream running after the item has vanished.
    float frameDelay;
    float hold = 0;  // the stream stays this long after its frames
    // For a stream used at two places. Without a value the stream stays where it is, which is its
    // start position on first use.
    std::optional<eng::Vec2> streamAt = std::nullopt;
};
// Swells and shrinks again (1, 2, 3, 2, 1), and is shared by both uses of the jug.
inline constexpr std::array<const char*, 5> kWaterFrames = {
    "LV_WaterJugFlow1.png", "LV_WaterJugFlow2.png", "LV_WaterJugFlow3.png", "LV_WaterJugFlow2.png",
    "LV_WaterJugFlow1.png"};

// The contents of bowl 1 grow from 0.3 s to 1.3 s after the drop, while this stream is visible.
inline constexpr PourRow kMilkPour{
    .item = Piece::MilkBowl,
    .pouring = "LV_MilkBowl2.png",
    .at = {537, 431},
    .stream = Piece::MilkStream,
    .frames = {"LV_MilkFluid1.png", "LV_MilkFluid2.png", "LV_MilkFluid3.png", "LV_MilkFluid2.png",
               "LV_MilkFluid1.png"},
    .frameDelay = 0.2f};
// While this runs, the flour fades out and the batter fades in over the same second, from 0.3 s to
// 1.3 s, so one turns into the other.
inline constexpr PourRow kYellowPour{
    .item = Piece::YellowJar,
    .pouring = "LV_SmallYellow2.png",
    .at = {424, 435},
    .stream = Piece::YellowStream,
    .frames = {"LV_SmallYellowFlow1.png", "LV_SmallYellowFlow2.png", "LV_SmallYellowFlow3.png",
               "LV_SmallYellowFlow2.png", "LV_SmallYellowFlow1.png"},
    .frameDelay = 0.2f};
inline constexpr PourRow kWaterPour{.item = Piece::WaterJug,
                                    .pouring = "LV_WaterJug2.png",
                                    .at = {502, 378},
                                    .stream = Piece::WaterStream,
                                    .frames = kWaterFrames,
                                    .frameDelay = 0.2f};
// The frames take only 5 x 0.1 = 0.5 s, so the hold of 0.5 s brings the stream to the usual
// length: 0.3 + 0.5 + 0.5 + 0.2 = 1.5 s. The knob begins to pulse after the stage has changed,
// when it can be tapped.
inline constexpr PourRow kOilPour{
    .item = Piece::OilBottle,
    .pouring = "LV_OilBottle2.png",
    .at = {416, 443},
    .stream = Piece::OilStream,
    .frames = {"LV_OilFlowAnim1.png", "LV_OilFlowAnim2.png", "LV_OilFlowAnim3.png",
               "LV_OilFlowAnim4.png", "LV_OilFlowAnim5.png"},
    .frameDelay = 0.1f,
    .hold = 0.5f};
// The boondi starts to fade into the pan 1.3 s after the drop, just as the last of the five frames
// ends.
inline constexpr PourRow kBatterPour{
    .item = Piece::BatterSkimmer,
    .pouring = "LV_BlueSkimmer2.png",
    .at = {266, 589},
    .stream = Piece::BatterDrops,
    .frames = {"LV_BlueSkimmerLiquid1.png", "LV_BlueSkimmerLiquid2.png",
               "LV_BlueSkimmerLiquid3.png", "LV_BlueSkimmerLiquid4.png",
               "LV_BlueSkimmerLiquid5.png"},
    .frameDelay = 0.2f};
// Jug and stream are both moved 100 left and 40 up from the first water pour: the jug from {502,
// 378} to {402, 418}, the stream from {412, 294} to {312, 334}. Moving one alone would detach the
// water from the spout.
inline constexpr PourRow kSyrupWaterPour{.item = Piece::WaterJug,
                                         .pouring = "LV_WaterJug2.png",
                                         .at = {402, 418},
                                         .stream = Piece::WaterStream,
                                         .frames = kWaterFrames,
                                         .frameDelay = 0.2f,
                                         .streamAt = eng::Vec2{312, 334}};

// A colour: the bottle tips, five drops fall into the milk, the milk takes the tint.
struct ColourRow {
    Piece bottle;
    const char* pouring;
    // Its start position is also where each fall begins again.
    Piece drops;
    // Applied once the drops have faded out, immediately before the stage changes.
    const char* tinted;  // the contents of bowl 1 afterwards
    Piece nextItem;      // slides in 1.7 s after the drop
};
inline constexpr eng::Vec2 kBottleTipsAt{476, 401};
// Both colours' drops start at {381, 384}, so one end point serves both. Each fall takes 0.2 s,
// then the drops are put back at the start without a visible return.
inline constexpr eng::Vec2 kDropFalls{376, 237};
// Fade-in, five falls and fade-out take 0.3 + 5 x 0.2 + 0.2 = 1.5 s, the stage's own time. The red
// bottle starts sliding 0.2 s later, when this bottle has faded away.
inline constexpr ColourRow kOrange{.bottle = Piece::OrangeBottle,
                                   .pouring = "LV_OrangeBottle2.png",
                                   .drops = Piece::OrangeDrops,
                                   .tinted = "LV_Tool1Liquid2.png",
                                   .nextItem = Piece::RedBottle};
inline constexpr ColourRow kRed{.bottle = Piece::RedBottle,
                                .pouring = "LV_RedBottle2.png",
                                .drops = Piece::RedDrops,
                                .tinted = "LV_Tool1Liquid3.png",
                                .nextItem = Piece::Spoon};

// Stirring (and blending): four rounds through four points, 0.2 s a leg, then it vanishes.
struct StirRow {
    Piece item;
    const char* picture;
    // Visited in this order. The first leg starts from the point of the drop, and later rounds
    // start from the fourth point.
    std::array<eng::Vec2, 4> round;
};
inline constexpr StirRow kMilkStir{.item = Piece::Spoon,
                                   .picture = "LV_Spoon2.png",
                                   .round = {{{384, 376}, {485, 353}, {368, 267}, {298, 347}}}};
// Runs beside the batter's own animation, which lasts as long as the four rounds.
inline constexpr StirRow kBlend{.item = Piece::Blender,
                                .picture = "LV_Blender2.png",
                                .round = {{{329, 366}, {400, 328}, {333, 285}, {257, 318}}}};
// The milk round moved 80 to the left at the same heights, because the boondi bowl stands further
// left than bowl 1.
inline constexpr StirRow kSyrupStir{.item = Piece::Spoon,
                                    .picture = "LV_Spoon3.png",
                                    .round = {{{304, 376}, {405, 353}, {288, 267}, {218, 347}}}};
// Four frames of 0.2 s played four times last 3.2 s, the same as the blending rounds. Ending on
// the first picture leaves the batter as it was before.
inline constexpr std::array<const char*, 4> kBatterFrames = {
    "LV_BlueBowlBetter1_1.png", "LV_BlueBowlBetter1_2.png", "LV_BlueBowlBetter1_3.png",
    "LV_BlueBowlBetter1_1.png"};

// A spoonful: the loaded spoon goes over the bowl, empties, and fades; the contents appear in
// the bowl and the container leaves by the way it came.
struct SpoonfulRow {
    Piece spoon;
    eng::Vec2 over;
    // The same picture the spoon is created with. It is set 0.6 s after the drop: 0.3 s of moving
    // and 0.3 s of pause.
    const char* emptied;  // the spoon's picture once emptied
    // Must start at opacity 0; it fades in from 0.3 s to 0.8 s after the drop, overlapping the
    // emptying of the spoon.
    Piece contents;
    Piece container;
    // Set when the container is drawn as a back and a front picture, so that both leave together;
    // a missing value would leave the front standing on the table.
    std::optional<Piece> containerFront = std::nullopt;
};
inline constexpr SpoonfulRow kGramFlour{.spoon = Piece::FlourSpoon,
                                        .over = {405, 329},
                                        .emptied = "LV_GramFlourSpoon1.png",
                                        .contents = Piece::Bowl2Flour,
                                        .container = Piece::FlourJar};
// The contents stay visible through the syrup water and fade out during the stirring of stage 16.
inline constexpr SpoonfulRow kSugar{.spoon = Piece::SugarSpoon,
                                    .over = {374, 357},
                                    .emptied = "LV_SugerSpoon1.png",
                                    .contents = Piece::BowlSugar,
                                    .container = Piece::SugarBowl};
inline constexpr SpoonfulRow kCardamom{.spoon = Piece::CardamomSpoon,
                                       .over = {374, 357},
                                       .emptied = "LV_ElaichiSpoon.png",
                                       .contents = Piece::BowlCardamom,
                                       .container = Piece::CardamomBowlBack,
                                       .containerFront = Piece::CardamomBowlFront};

// Stage 18: the shaping and the eating.
inline constexpr float kFirstLaddu = 1.5f;  // after the cardamom drop
// Longer than the hands' animation, 9 x 0.15 = 1.35 s, so one round ends before the next begins.
// Laddu 16 starts 1.5 + 15 x 2 = 31.5 s after the drop.
inline constexpr float kLadduInterval = 2.0f;
// The sum of the view's 1.2 s before the laddu leaves the hands and its 0.5 s flight. The heap's
// laddu appears at this moment as the flying one is hidden, so the three values must change
// together.
inline constexpr float kLadduLands = 1.7f;     // after its ShowLaddu call
// Must come after the last landing, at 31.5 + 1.7 = 33.2 s: eat() copies the heap into the render
// target and hides the sprites. More laddus or a longer interval need a later start.
inline constexpr float kEatingBegins = 35.0f;  // after the cardamom drop

}  // namespace laddu

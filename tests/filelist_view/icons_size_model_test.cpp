/*
 * Tests the static steps of IconsSizeModel, which move an icon size up or down a fixed ladder from
 * 16 to 256 and return nullopt past either end. `walk` chains a step from a start size to show the
 * whole ladder. Sizes between steps move to the neighbouring step, and sizes the model rejects
 * fail a contract and return nullopt.
 */
#include "filelist_view/icons_size_model.h"

#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// Applies `step` until it returns nullopt, keeping every size; from 16 going up, 256 is the last
// because its step returns nullopt.
std::vector<unsigned> walk(std::optional<unsigned> (*step)(unsigned), unsigned from) {
    std::vector<unsigned> sizes{from};
    while (const auto next = step(sizes.back()))
        sizes.push_back(*next);
    return sizes;
}

TEST(IconsSizeModelTest, StepsRunThroughTheEvenSizesAndStopAtTheEnds) {
    EXPECT_THAT(walk(IconsSizeModel::increase_icons_size, 16),
                ::testing::ElementsAre(16, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256));
    EXPECT_THAT(walk(IconsSizeModel::decrease_icons_size, 256),
                ::testing::ElementsAre(256, 224, 192, 160, 128, 96, 80, 64, 48, 32, 16));
}

TEST(IconsSizeModelTest, OddSizesMoveOntoTheEvenSteps) {
    struct Case {
        unsigned size;
        std::optional<unsigned> up, down;
    };
    const Case cases[] = {
        {112, 128, 96}, {144, 160, 128}, {240, 256, 224}, {96, 128, 80}, {128, 160, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(IconsSizeModel::increase_icons_size(c.size), c.up);
        EXPECT_EQ(IconsSizeModel::decrease_icons_size(c.size), c.down);
    }
}

TEST(IconsSizeModelTest, SizesOutOfTheRangeFailThePrecondition) {
    // The recorder counts contract failures: 8 is below the smallest size and 100 is rejected too,
    // unlike 112 above, so two are expected.
    testing::ContractRecorder recorder;
    EXPECT_EQ(IconsSizeModel::increase_icons_size(8), std::nullopt);
    EXPECT_EQ(IconsSizeModel::decrease_icons_size(100), std::nullopt);
    EXPECT_EQ(recorder.count(), 2u);
}

} // namespace
} // namespace zelk

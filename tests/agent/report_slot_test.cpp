/*
 * Checks ReportSlot, which decides whether a step's report is sent by the worker or by the quit
 * path. take marks a step whose claim is still on its way, claimed confirms it and release clears
 * it. Until the claim is confirmed, neither take_over nor begin_report hands out the step. After
 * it, whichever of them comes first wins and the other gets nothing.
 */
#include "agent/report_slot.h"

#include <gtest/gtest.h>

namespace tarvo::agent {
namespace {

    TEST(ReportSlot, AStepWhoseClaimIsOnItsWayIsNotHandedToTheQuit)
    {
        ReportSlot slot;
        slot.take("s1");
        EXPECT_FALSE(slot.take_over()) << "it may turn out not to be this computer's";
        EXPECT_FALSE(slot.begin_report("s1")) << "nor is a report owed yet";

        // The claim fails: nothing is owed, to the worker or to the quit.
        slot.release("s1");
        EXPECT_FALSE(slot.take_over());
        EXPECT_FALSE(slot.begin_report("s1"));
    }

    TEST(ReportSlot, AClaimedStepHasOneSenderWhoeverComesFirst)
    {
        {
            ReportSlot slot;
            slot.take("s1");
            slot.claimed("s1");
            EXPECT_EQ(slot.take_over(), "s1");
            EXPECT_FALSE(slot.begin_report("s1")) << "the quit sends it";
            slot.release("s1");
            EXPECT_FALSE(slot.take_over()) << "taken over once";
        }
        {
            ReportSlot slot;
            slot.take("s1");
            slot.claimed("s1");
            EXPECT_TRUE(slot.begin_report("s1"));
            EXPECT_FALSE(slot.take_over()) << "the worker sends it";
            slot.release("s1");
            EXPECT_FALSE(slot.take_over());
        }
    }

    TEST(ReportSlot, TheWorkerReportsOnlyAClaimedStep)
    {
        ReportSlot slot;
        slot.take("s1");
        EXPECT_FALSE(slot.begin_report("s1"));
        slot.claimed("s2");
        // A claim for a different id leaves s1 unclaimed; begin_report succeeds only once s1
        // itself is claimed.
        EXPECT_FALSE(slot.begin_report("s1")) << "another step's claim changes nothing";
        slot.claimed("s1");
        EXPECT_TRUE(slot.begin_report("s1"));
    }

}
}

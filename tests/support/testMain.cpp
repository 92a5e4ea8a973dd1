// Test entry point: message boxes never block and OK/Cancel questions answer
// Cancel unless a test asks otherwise.
#include "qeDebug.h"
#include "winDebug.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    win::setMessageBoxesHeadless(true);
    qe::diag::setHeadlessConfirmAnswer(false);
    return RUN_ALL_TESTS();
}

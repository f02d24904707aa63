/*
 * Builds each text on its first call in a function-local static, which C++ initializes once even
 * when several threads call together.
 */
#include "game/core/Version.h"

const std::string& GetBuildNumberText() {
    static const std::string text = std::string("v1.0.0.") + kQvBuildNumber;
    return text;
}

const std::string& GetVersionInfoText() {
    static const std::string text = std::string("Version info\n") + "Build Number  " + kQvBuildNumber + "\n" +
                                    "Build ZV\t  \n" + "Build QV      \n" + "Date          " + kQvBuildDate + "\n";
    return text;
}

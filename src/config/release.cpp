#include "config/release.h"

namespace tarvo::config {

char const VERSION[] = "0.1.0-build.11";

// Only the public half of the key exists here.
char const UPDATE_PUBLIC_KEY[] = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzlFRTFBMjk1MTRBRjM0NApSV"
                                 "1JFODBwUktScnV5WnVIYUxnWXcwY2xsWm"
                                 "VYSE9rOGdHeEtLd2wyY3hUbWVSZk1GQ1kvWlV0TAo=";

std::chrono::seconds const FIRST_UPDATE_CHECK { 30 };

}

#pragma once

// The package is built with hidden visibility; exactly the names the host looks up by name
// carry this mark.
#define CMP_EXPORT __attribute__((visibility("default")))

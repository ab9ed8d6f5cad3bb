/*
 * Vets a service validator text by its length and its control bytes.
 */
#include "model/file_validator.h"

#include <algorithm>

bool IsUsableValidator(std::string_view text) {
    return !text.empty() && text.size() <= kMaxValidatorLength &&
           std::none_of(text.begin(), text.end(), [](char c) {
               // The cast to unsigned lets bytes from 0x80 up pass instead of reading as negative.
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

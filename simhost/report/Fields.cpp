/*
 * Throws the refusal for a token outside its set, naming "the record" when `where` is empty.
 */
#include <simhost/report/Fields.h>

#include <simhost/Text.h>

namespace simhost::fieldsDetail {

void refuseToken(const std::string& where, const std::string& token) {
    throw Refused((where.empty() ? std::string("the record") : where) + " is not one of its tokens: " + quoteInput(token));
}

}  // namespace simhost::fieldsDetail

// The camera's property word and size words.
#include "kavroVisibilityQuery.hpp"

#include "kavroCameraProperty.hpp"

namespace Kavro {

// The word is compared after its implied bits are applied, the form m_properties holds. The flag
// is only ever set here, so it lasts until clearChanged.
bool VisibilityQuery::setProperties(i32 width, i32 height, u32 word) {
    word = withImpliedProperties(word);
    if (width == m_width && height == m_height) {
        if (word != m_properties)
            m_changed = 1;
        storeProperties(word);
        return true;
    }
    m_width = width;
    m_height = height;
    storeProperties(word);
    m_changed = 1;
    return false;
}

} // namespace Kavro

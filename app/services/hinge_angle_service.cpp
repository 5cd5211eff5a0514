/*
 * Provides one shared HingeAngleService, constructed on the first instance() call.
 */
#include "services/hinge_angle_service.h"

HingeAngleService &HingeAngleService::instance()
{
    static HingeAngleService service;
    return service;
}

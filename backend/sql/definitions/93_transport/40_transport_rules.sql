-- Read rules of the transport collections (see 10_transport_helpers.sql). No collection here has a write rule:
-- every write goes through the procedures. transport_trip_days, transport_student_trips and transport_locations
-- have no rule at all (the procedures answer what each caller may see of them).

-- Contractors: the contractor itself, and the managers, monitors and accounts department of its schools.
DROP POLICY IF EXISTS sefta_transport_contractors_read ON public.sefta_documents;
CREATE POLICY sefta_transport_contractors_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'transport_contractors'
         AND (document_id = (SELECT sefta_private.transport_caller_contractor_id())
              OR data ->> 'schoolId' = ANY ((SELECT sefta_private.transport_staff_schools())::text[])
              OR (jsonb_typeof(data -> 'schoolIds') = 'array'
                  AND data -> 'schoolIds' ?| (SELECT sefta_private.transport_staff_schools())::text[])));

-- Drivers: the driver itself, its contractor, and the staff of its schools.
DROP POLICY IF EXISTS sefta_transport_drivers_read ON public.sefta_documents;
CREATE POLICY sefta_transport_drivers_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'transport_drivers'
         AND (document_id = (SELECT sefta_private.transport_caller_driver_id())
              OR data ->> 'contractorId' = (SELECT sefta_private.transport_caller_contractor_id())
              OR data ->> 'schoolId' = ANY ((SELECT sefta_private.transport_staff_schools())::text[])
              OR (jsonb_typeof(data -> 'schoolIds') = 'array'
                  AND data -> 'schoolIds' ?| (SELECT sefta_private.transport_staff_schools())::text[])));

-- Assignments: the student's own, its driver's, its contractor's, and the school's staff.
DROP POLICY IF EXISTS sefta_transport_assignments_read ON public.sefta_documents;
CREATE POLICY sefta_transport_assignments_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'transport_assignments'
         AND (document_id = (SELECT sefta_private.caller_student_id())
              OR data ->> 'driverId' = (SELECT sefta_private.transport_caller_driver_id())
              OR data ->> 'contractorId' = (SELECT sefta_private.transport_caller_contractor_id())
              OR school_id = ANY ((SELECT sefta_private.transport_staff_schools())::text[])));

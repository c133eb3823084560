-- School transport keeps its records in the document table (transport_contractors, transport_drivers,
-- transport_assignments, transport_trip_days, transport_student_trips, transport_locations). The transport
-- procedures look records up by the driver and the contractor they belong to; these indexes serve those
-- lookups (the procedures run with the definer's rights, so expression indexes serve them).
CREATE INDEX IF NOT EXISTS sefta_documents_transport_driver_idx
  ON public.sefta_documents ((data ->> 'driverId'))
  WHERE collection_path IN ('transport_assignments', 'transport_student_trips', 'transport_drivers', 'transport_locations');
CREATE INDEX IF NOT EXISTS sefta_documents_transport_contractor_idx
  ON public.sefta_documents ((data ->> 'contractorId'))
  WHERE collection_path IN ('transport_assignments', 'transport_student_trips', 'transport_drivers', 'transport_locations');
CREATE INDEX IF NOT EXISTS sefta_documents_transport_trip_day_idx
  ON public.sefta_documents ((data ->> 'date'), (data ->> 'driverId'))
  WHERE collection_path = 'transport_student_trips';

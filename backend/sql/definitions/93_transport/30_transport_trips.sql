-- The driver's day: roster, trip actions, shared position; what students and contractors see of it.
--
-- A driver's day (transport_trip_days/<driver>_<day>) runs trip cycles numbered by sessionNo: an outbound leg
-- (start_outbound, one outbound_event per student: arrived → boarded, or absent; arrive_school once every student
-- is boarded or absent) and a return leg (start_return with the students not riding home, delivered_home per rider,
-- end_return once every rider is delivered or not riding). cancel drops the running cycle and its rides. Each
-- student's ride in a cycle is one transport_student_trips record with its times: the student's history and the
-- contractor's follow-up read those.

-- ---------------------------------------------------------------------------------------------
-- Helpers

CREATE OR REPLACE FUNCTION sefta_private.transport_trip_day_id(p_driver text, p_day text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.transport_id_part(p_driver) || '_' || p_day
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_ride_id(p_driver text, p_day text, p_session integer, p_student text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.transport_id_part(p_driver) || '_' || p_day || '_' || p_session::text || '_' || sefta_private.transport_id_part(p_student)
$$;

-- A day record as the driver's page reads it: the four flags, sessionNo and the two status maps.
CREATE OR REPLACE FUNCTION sefta_private.transport_day_state(p_day jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT jsonb_build_object(
    'outboundStarted', coalesce(p_day -> 'outboundStarted' = 'true'::jsonb, false),
    'outboundEnded', coalesce(p_day -> 'outboundEnded' = 'true'::jsonb, false),
    'returnStarted', coalesce(p_day -> 'returnStarted' = 'true'::jsonb, false),
    'returnEnded', coalesce(p_day -> 'returnEnded' = 'true'::jsonb, false),
    'sessionNo', coalesce((p_day ->> 'sessionNo')::integer, 0),
    'outbound', CASE WHEN jsonb_typeof(p_day -> 'outbound') = 'object' THEN p_day -> 'outbound' ELSE '{}'::jsonb END,
    'return', CASE WHEN jsonb_typeof(p_day -> 'return') = 'object' THEN p_day -> 'return' ELSE '{}'::jsonb END,
    'date', coalesce(p_day ->> 'date', ''))
$$;

-- Sets keys of one student's ride record in the current cycle (made when missing).
CREATE OR REPLACE FUNCTION sefta_private.transport_ride_set(p_driver jsonb, p_day text, p_session integer, p_assignment jsonb,
                                                           p_keys jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student text := p_assignment ->> 'studentId';
  v_id text := sefta_private.transport_ride_id(p_driver ->> 'driverId', p_day, p_session, v_student);
  v_stored jsonb := sefta_private.transport_doc('transport_student_trips/' || v_id);
BEGIN
  PERFORM sefta_private.transport_put('transport_student_trips', v_id, coalesce(v_stored, jsonb_build_object(
      'studentId', v_student, 'studentName', sefta_private.transport_text(p_assignment -> 'studentName'),
      'gradeName', sefta_private.transport_text(p_assignment -> 'gradeName'),
      'sectionName', sefta_private.transport_text(p_assignment -> 'sectionName'),
      'schoolId', sefta_private.transport_text(p_assignment -> 'schoolId'),
      'contractorId', sefta_private.transport_text(p_assignment -> 'contractorId'),
      'driverId', p_driver ->> 'driverId', 'driverName', sefta_private.transport_person_name(p_driver, 'السائق'),
      'date', p_day, 'sessionNo', p_session, 'outboundState', '', 'returnState', ''))
    || p_keys || jsonb_build_object('updatedAt', sefta_private.transport_now_text()));
END
$$;

-- The phase of today's trip for one student on the line of p_driver.
CREATE OR REPLACE FUNCTION sefta_private.transport_student_phase(p_driver text, p_student text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_day jsonb := sefta_private.transport_day_state(
    sefta_private.transport_doc('transport_trip_days/' || sefta_private.transport_trip_day_id(p_driver, sefta_private.transport_today())));
  v_out text := coalesce(v_day -> 'outbound' ->> p_student, '');
  v_ret text := coalesce(v_day -> 'return' ->> p_student, '');
BEGIN
  IF (v_day ->> 'returnEnded')::boolean THEN
    RETURN CASE WHEN v_out = 'absent' THEN 'none' ELSE 'completed' END;
  ELSIF (v_day ->> 'returnStarted')::boolean THEN
    RETURN CASE WHEN v_out = 'absent' THEN 'none' WHEN v_ret IN ('delivered', 'not_boarded') THEN 'completed' ELSE 'return_active' END;
  ELSIF (v_day ->> 'outboundEnded')::boolean THEN
    RETURN CASE WHEN v_out = 'absent' THEN 'none' ELSE 'waiting_return' END;
  ELSIF (v_day ->> 'outboundStarted')::boolean THEN
    RETURN CASE WHEN v_out = 'absent' THEN 'none' ELSE 'outbound_active' END;
  END IF;
  RETURN 'none';
END
$$;

-- Marks the driver's shared position as no longer live.
CREATE OR REPLACE FUNCTION sefta_private.transport_location_off(p_driver text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('isActive', false, 'updatedAt', sefta_private.transport_now_text()),
         updated_at = clock_timestamp()
   WHERE d.path = 'transport_locations/' || p_driver;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Driver

-- The driver's roster over all schools.
CREATE OR REPLACE FUNCTION public.sefta_driver_roster_v1(p_driver_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_driver text := sefta_private.transport_require_driver(p_driver_id) ->> 'driverId';
BEGIN
  RETURN coalesce((SELECT jsonb_agg(sefta_private.transport_roster_row(a))
                     FROM sefta_private.transport_driver_assignments(v_driver) a), '[]'::jsonb);
END
$$;

-- The driver's trip actions on today's record; every action answers the day's state afterwards.
CREATE OR REPLACE FUNCTION public.sefta_driver_trip_action_v1(p_driver_id text, p_action text, p_payload jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_driver jsonb := sefta_private.transport_require_driver(p_driver_id);
  v_driver_id text := v_driver ->> 'driverId';
  v_today text := sefta_private.transport_today();
  v_day_id text := sefta_private.transport_trip_day_id(v_driver_id, v_today);
  v_payload jsonb := CASE WHEN jsonb_typeof(p_payload) = 'object' THEN p_payload ELSE '{}'::jsonb END;
  v_stored jsonb;
  v_state jsonb;
  v_session integer;
  v_roster jsonb;
  v_student text;
  v_assignment jsonb;
  v_event text;
  v_current text;
  v_now text := sefta_private.transport_now_text();
  v_not_boarded text[];
  v_ret jsonb;
  v_row jsonb;
  v_id text;
  v_out_running boolean;
  v_ret_running boolean;
  v_return_at text;
BEGIN
  IF p_action IS NULL OR p_action NOT IN ('today', 'start_outbound', 'outbound_event', 'arrive_school', 'start_return',
                                          'delivered_home', 'end_return', 'cancel') THEN
    PERFORM sefta_private.transport_refuse('22023', 'عملية غير معروفة على الرحلة');
  END IF;
  IF p_action = 'today' THEN
    RETURN sefta_private.transport_day_state(sefta_private.transport_doc('transport_trip_days/' || v_day_id))
           || jsonb_build_object('date', v_today);
  END IF;

  -- One action of a driver at a time.
  PERFORM pg_advisory_xact_lock(hashtext('sefta.transport.trip:' || v_driver_id));
  v_stored := coalesce(sefta_private.transport_doc('transport_trip_days/' || v_day_id), '{}'::jsonb);
  v_state := sefta_private.transport_day_state(v_stored);
  v_session := (v_state ->> 'sessionNo')::integer;
  v_out_running := (v_state ->> 'outboundStarted')::boolean AND NOT (v_state ->> 'outboundEnded')::boolean;
  v_ret_running := (v_state ->> 'returnStarted')::boolean AND NOT (v_state ->> 'returnEnded')::boolean;
  SELECT coalesce(jsonb_object_agg(a ->> 'studentId', a), '{}'::jsonb) INTO v_roster
    FROM sefta_private.transport_driver_assignments(v_driver_id) a;

  IF p_action = 'start_outbound' THEN
    IF v_out_running THEN
      RETURN v_state;   -- already running: nothing to start
    END IF;
    IF (v_state ->> 'outboundStarted')::boolean AND NOT (v_state ->> 'returnEnded')::boolean THEN
      PERFORM sefta_private.transport_refuse('55000', 'الرحلة الحالية لم تنته بعد');
    END IF;
    IF v_roster = '{}'::jsonb THEN
      PERFORM sefta_private.transport_refuse('55000', 'لا يوجد طلاب مرتبطون بك حتى الآن.');
    END IF;
    v_session := v_session + 1;
    v_state := jsonb_build_object('outboundStarted', true, 'outboundEnded', false, 'returnStarted', false, 'returnEnded', false,
                                  'sessionNo', v_session, 'outbound', '{}'::jsonb, 'return', '{}'::jsonb,
                                  'outboundStartedAt', v_now);

  ELSIF p_action = 'outbound_event' THEN
    v_student := sefta_private.transport_text(v_payload -> 'studentId');
    v_event := sefta_private.transport_text(v_payload -> 'event');
    IF NOT v_out_running THEN
      PERFORM sefta_private.transport_refuse('55000', 'رحلة الذهاب غير جارية');
    END IF;
    IF v_event NOT IN ('arrived', 'boarded', 'absent') THEN
      PERFORM sefta_private.transport_refuse('22023', 'حالة الطالب غير صالحة');
    END IF;
    v_assignment := v_roster -> v_student;
    IF v_student = '' OR v_assignment IS NULL THEN
      PERFORM sefta_private.transport_refuse('42501', 'الطالب ليس من طلابك');
    END IF;
    v_current := coalesce(v_state -> 'outbound' ->> v_student, 'waiting');
    IF v_event = 'boarded' AND v_current <> 'arrived' THEN
      PERFORM sefta_private.transport_refuse('55000', 'mark driver arrival first');
    END IF;
    IF v_current = 'boarded' AND v_event <> 'boarded' THEN
      PERFORM sefta_private.transport_refuse('55000', 'الطالب راكب بالفعل');
    END IF;
    v_state := jsonb_set(v_state, '{outbound}', (v_state -> 'outbound') || jsonb_build_object(v_student, v_event));
    PERFORM sefta_private.transport_ride_set(v_driver, v_today, v_session, v_assignment,
      jsonb_build_object('outboundState', v_event)
      || CASE v_event WHEN 'arrived' THEN jsonb_build_object('outboundArrivedAt', v_now)
                      WHEN 'boarded' THEN jsonb_build_object('boardedAt', v_now)
                      ELSE jsonb_build_object('absentAt', v_now) END);

  ELSIF p_action = 'arrive_school' THEN
    IF NOT v_out_running THEN
      PERFORM sefta_private.transport_refuse('55000', 'رحلة الذهاب غير جارية');
    END IF;
    IF v_roster = '{}'::jsonb OR EXISTS (
         SELECT 1 FROM jsonb_object_keys(v_roster) k
          WHERE coalesce(v_state -> 'outbound' ->> k, '') NOT IN ('boarded', 'absent')) THEN
      PERFORM sefta_private.transport_refuse('55000', 'حدد كل طالب: ركب أو غائب، وبعدها أكد الوصول إلى المدرسة.');
    END IF;
    v_state := v_state || jsonb_build_object('outboundEnded', true, 'schoolArrivedAt', v_now);
    FOR v_student IN SELECT k FROM jsonb_object_keys(v_roster) k WHERE v_state -> 'outbound' ->> k = 'boarded' LOOP
      PERFORM sefta_private.transport_ride_set(v_driver, v_today, v_session, v_roster -> v_student,
                                               jsonb_build_object('schoolArrivedAt', v_now));
    END LOOP;
    PERFORM sefta_private.transport_location_off(v_driver_id);

  ELSIF p_action = 'start_return' THEN
    IF NOT (v_state ->> 'outboundEnded')::boolean OR (v_state ->> 'returnEnded')::boolean THEN
      PERFORM sefta_private.transport_refuse('55000', 'رحلة العودة تبدأ بعد الوصول إلى المدرسة');
    END IF;
    IF v_payload ? 'notBoardedIds' AND jsonb_typeof(v_payload -> 'notBoardedIds') <> 'array' THEN
      PERFORM sefta_private.transport_refuse('22023', 'قائمة الطلاب غير صالحة');
    END IF;
    v_not_boarded := sefta_private.transport_text_list(v_payload -> 'notBoardedIds');
    IF EXISTS (SELECT 1 FROM unnest(v_not_boarded) s WHERE NOT v_roster ? s OR v_state -> 'outbound' ->> s = 'absent') THEN
      PERFORM sefta_private.transport_refuse('22023', 'أحد الطلاب ليس من ركاب العودة');
    END IF;
    -- Delivered students stay delivered; the others ride unless named. An edit keeps the time the bus left school.
    v_return_at := CASE WHEN (v_state ->> 'returnStarted')::boolean THEN coalesce(v_stored ->> 'returnStartedAt', v_now) ELSE v_now END;
    v_ret := '{}'::jsonb;
    FOR v_student IN SELECT k FROM jsonb_object_keys(v_roster) k WHERE coalesce(v_state -> 'outbound' ->> k, '') <> 'absent' LOOP
      IF v_state -> 'return' ->> v_student = 'delivered' THEN
        v_ret := v_ret || jsonb_build_object(v_student, 'delivered');
      ELSIF v_student = ANY (v_not_boarded) THEN
        v_ret := v_ret || jsonb_build_object(v_student, 'not_boarded');
        PERFORM sefta_private.transport_ride_set(v_driver, v_today, v_session, v_roster -> v_student,
                                                 jsonb_build_object('returnState', 'not_boarded'));
      ELSE
        PERFORM sefta_private.transport_ride_set(v_driver, v_today, v_session, v_roster -> v_student,
                                                 jsonb_build_object('returnState', '', 'returnStartedAt', v_return_at));
      END IF;
    END LOOP;
    v_state := v_state || jsonb_build_object('returnStarted', true, 'return', v_ret, 'returnStartedAt', v_return_at);

  ELSIF p_action = 'delivered_home' THEN
    v_student := sefta_private.transport_text(v_payload -> 'studentId');
    IF NOT v_ret_running THEN
      PERFORM sefta_private.transport_refuse('55000', 'رحلة العودة غير جارية');
    END IF;
    v_assignment := v_roster -> v_student;
    IF v_student = '' OR v_assignment IS NULL THEN
      PERFORM sefta_private.transport_refuse('42501', 'الطالب ليس من طلابك');
    END IF;
    IF v_state -> 'outbound' ->> v_student = 'absent' OR v_state -> 'return' ->> v_student = 'not_boarded' THEN
      PERFORM sefta_private.transport_refuse('55000', 'الطالب ليس من ركاب العودة');
    END IF;
    v_state := jsonb_set(v_state, '{return}', (v_state -> 'return') || jsonb_build_object(v_student, 'delivered'));
    PERFORM sefta_private.transport_ride_set(v_driver, v_today, v_session, v_assignment,
                                             jsonb_build_object('returnState', 'delivered', 'deliveredHomeAt', v_now));

  ELSIF p_action = 'end_return' THEN
    IF NOT v_ret_running THEN
      PERFORM sefta_private.transport_refuse('55000', 'رحلة العودة غير جارية');
    END IF;
    IF EXISTS (SELECT 1 FROM jsonb_object_keys(v_roster) k
                WHERE coalesce(v_state -> 'outbound' ->> k, '') <> 'absent'
                  AND coalesce(v_state -> 'return' ->> k, '') NOT IN ('delivered', 'not_boarded')) THEN
      PERFORM sefta_private.transport_refuse('55000', 'باقي طلاب راكبين. سجل نزولهم أولًا ثم أنهِ الرحلة.');
    END IF;
    v_state := v_state || jsonb_build_object('returnEnded', true, 'returnEndedAt', v_now);
    PERFORM sefta_private.transport_location_off(v_driver_id);

  ELSIF p_action = 'cancel' THEN
    IF NOT (v_state ->> 'outboundStarted')::boolean OR (v_state ->> 'returnEnded')::boolean THEN
      PERFORM sefta_private.transport_refuse('55000', 'لا توجد رحلة جارية لإلغائها');
    END IF;
    DELETE FROM public.sefta_documents d
     WHERE d.collection_path = 'transport_student_trips'
       AND d.data ->> 'driverId' = v_driver_id AND d.data ->> 'date' = v_today
       AND d.data -> 'sessionNo' = to_jsonb(v_session);
    v_session := v_session - 1;
    -- The cycle before the cancelled one (if any) was complete.
    v_state := jsonb_build_object('outboundStarted', v_session > 0, 'outboundEnded', v_session > 0,
                                  'returnStarted', v_session > 0, 'returnEnded', v_session > 0,
                                  'sessionNo', v_session, 'outbound', '{}'::jsonb, 'return', '{}'::jsonb);
    PERFORM sefta_private.transport_location_off(v_driver_id);
  END IF;

  PERFORM sefta_private.transport_put('transport_trip_days', v_day_id, v_stored || v_state || jsonb_build_object(
    'driverId', v_driver_id, 'contractorId', sefta_private.transport_text(v_driver -> 'contractorId'),
    'schoolIds', to_jsonb(sefta_private.transport_schools_of(v_driver)), 'date', v_today, 'updatedAt', v_now));
  RETURN sefta_private.transport_day_state(v_state) || jsonb_build_object('date', v_today);
END
$$;

-- The driver's position while one of its trips runs (the server stamps the time).
CREATE OR REPLACE FUNCTION public.sefta_transport_driver_location_update(p_school_id text, p_contractor_id text, p_driver_id text,
                                                                         p_latitude double precision, p_longitude double precision,
                                                                         p_accuracy double precision, p_speed double precision,
                                                                         p_heading double precision, p_trip_type text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_driver jsonb := sefta_private.transport_require_driver(p_driver_id);
  v_driver_id text := v_driver ->> 'driverId';
  v_state jsonb;
  v_now text := sefta_private.transport_now_text();
BEGIN
  IF sefta_private.trim_ws(coalesce(p_contractor_id, '')) <> sefta_private.transport_text(v_driver -> 'contractorId')
     OR NOT sefta_private.trim_ws(coalesce(p_school_id, '')) = ANY (sefta_private.transport_schools_of(v_driver)) THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية هذا السائق');
  END IF;
  IF p_trip_type IS NULL OR p_trip_type NOT IN ('to_school', 'return') THEN
    PERFORM sefta_private.transport_refuse('22023', 'نوع الرحلة غير صالح');
  END IF;
  PERFORM sefta_private.transport_check_point(p_latitude, p_longitude);
  v_state := sefta_private.transport_day_state(sefta_private.transport_doc(
    'transport_trip_days/' || sefta_private.transport_trip_day_id(v_driver_id, sefta_private.transport_today())));
  IF NOT (((v_state ->> 'outboundStarted')::boolean AND NOT (v_state ->> 'outboundEnded')::boolean)
          OR ((v_state ->> 'returnStarted')::boolean AND NOT (v_state ->> 'returnEnded')::boolean)) THEN
    PERFORM sefta_private.transport_refuse('55000', 'لا توجد رحلة جارية لمشاركة الموقع');
  END IF;
  PERFORM sefta_private.transport_put('transport_locations', v_driver_id, jsonb_build_object(
    'driverId', v_driver_id, 'driverName', sefta_private.transport_person_name(v_driver, 'السائق'),
    'contractorId', v_driver ->> 'contractorId', 'schoolId', sefta_private.trim_ws(p_school_id),
    'schoolIds', to_jsonb(sefta_private.transport_schools_of(v_driver)),
    'latitude', p_latitude, 'longitude', p_longitude, 'accuracy', sefta_private.transport_finite(p_accuracy),
    'speed', sefta_private.transport_finite(p_speed), 'heading', sefta_private.transport_finite(p_heading),
    'tripType', p_trip_type, 'isActive', true, 'updatedAt', v_now));
  RETURN jsonb_build_object('updatedAt', v_now);
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_transport_driver_location_stop(p_school_id text, p_contractor_id text, p_driver_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_driver jsonb := sefta_private.transport_require_driver(p_driver_id);
BEGIN
  PERFORM sefta_private.transport_location_off(v_driver ->> 'driverId');
  RETURN jsonb_build_object('driverId', v_driver ->> 'driverId');
END
$$;

-- The contractor's map: the positions of the contractor's drivers serving the school.
CREATE OR REPLACE FUNCTION public.sefta_transport_contractor_driver_locations(p_school_id text, p_contractor_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'driverId', l.data ->> 'driverId', 'driverName', sefta_private.transport_person_name(dr.data, 'السائق'),
             'latitude', l.data -> 'latitude', 'longitude', l.data -> 'longitude', 'accuracy', l.data -> 'accuracy',
             'speed', l.data -> 'speed', 'heading', l.data -> 'heading', 'isActive', coalesce(l.data -> 'isActive', 'false'::jsonb),
             'updatedAt', l.data -> 'updatedAt', 'tripType', l.data -> 'tripType') ORDER BY dr.data ->> 'fullName')
      FROM public.sefta_documents dr
      JOIN public.sefta_documents l ON l.path = 'transport_locations/' || dr.document_id
     WHERE dr.collection_path = 'transport_drivers'
       AND dr.data ->> 'contractorId' = v_contractor
       AND coalesce(dr.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND v_school = ANY (sefta_private.transport_schools_of(dr.data))), '[]'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Student (and parents, on the student's account)

-- The student's line: driver, vehicle, home point and, only while the student's trip runs and the driver shares a
-- fresh position, the bus position.
CREATE OR REPLACE FUNCTION public.sefta_transport_student_info(p_school_id text, p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student jsonb := sefta_private.transport_require_student(p_school_id, p_student_id);
  v_id text := sefta_private.trim_ws(p_student_id);
  v_school text := sefta_private.trim_ws(p_school_id);
  v_assignment jsonb := sefta_private.transport_doc('transport_assignments/' || v_id);
  v_driver jsonb;
  v_location jsonb;
  v_phase text;
  v_live boolean := false;
  v_out jsonb;
  v_school_doc jsonb := sefta_private.transport_school(v_school);
BEGIN
  v_out := jsonb_build_object(
    'registered', false, 'studentId', v_id, 'schoolId', v_school,
    'homeLatitude', coalesce(v_assignment -> 'homeLatitude', 'null'::jsonb),
    'homeLongitude', coalesce(v_assignment -> 'homeLongitude', 'null'::jsonb),
    'schoolPhone', coalesce(nullif(sefta_private.transport_text(v_school_doc -> 'ostrelTransportComplaintsPhone'), ''),
                            sefta_private.transport_text(v_school_doc -> 'administrationPhone')));
  IF v_assignment IS NULL OR v_assignment -> 'transportEnabled' IS DISTINCT FROM 'true'::jsonb
     OR sefta_private.transport_text(v_assignment -> 'schoolId') <> v_school
     OR sefta_private.transport_text(v_assignment -> 'driverId') = '' THEN
    RETURN v_out;
  END IF;
  v_driver := sefta_private.transport_doc('transport_drivers/' || (v_assignment ->> 'driverId'));
  IF v_driver IS NULL THEN
    RETURN v_out;
  END IF;
  v_phase := sefta_private.transport_student_phase(v_assignment ->> 'driverId', v_id);
  v_location := sefta_private.transport_doc('transport_locations/' || (v_assignment ->> 'driverId'));
  v_live := v_phase IN ('outbound_active', 'return_active')
            AND v_location -> 'isActive' = 'true'::jsonb
            AND (v_location ->> 'updatedAt')::timestamptz >= clock_timestamp() - interval '120 seconds';
  RETURN v_out || jsonb_build_object(
    'registered', true, 'driverId', v_assignment ->> 'driverId', 'driverName', sefta_private.transport_person_name(v_driver, 'السائق'),
    'driverPhone', sefta_private.transport_text(v_driver -> 'phone'),
    'vehicleType', sefta_private.transport_text(v_driver -> 'vehicleType'),
    'vehicleNumber', sefta_private.transport_text(v_driver -> 'vehicleNumber'),
    'contractorId', sefta_private.transport_text(v_assignment -> 'contractorId'),
    'driverLocationActive', coalesce(v_live, false),
    'driverLatitude', CASE WHEN coalesce(v_live, false) THEN v_location -> 'latitude' ELSE 'null'::jsonb END,
    'driverLongitude', CASE WHEN coalesce(v_live, false) THEN v_location -> 'longitude' ELSE 'null'::jsonb END,
    'driverHeading', CASE WHEN coalesce(v_live, false) THEN v_location -> 'heading' ELSE 'null'::jsonb END,
    'driverUpdatedAt', CASE WHEN coalesce(v_live, false) THEN v_location -> 'updatedAt' ELSE 'null'::jsonb END);
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_transport_student_trip_status(p_school_id text, p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student jsonb := sefta_private.transport_require_student(p_school_id, p_student_id);
  v_id text := sefta_private.trim_ws(p_student_id);
  v_assignment jsonb := sefta_private.transport_doc('transport_assignments/' || v_id);
BEGIN
  IF v_assignment IS NULL OR v_assignment -> 'transportEnabled' IS DISTINCT FROM 'true'::jsonb
     OR sefta_private.transport_text(v_assignment -> 'driverId') = '' THEN
    RETURN jsonb_build_object('phase', 'none', 'date', sefta_private.transport_today());
  END IF;
  RETURN jsonb_build_object('phase', sefta_private.transport_student_phase(v_assignment ->> 'driverId', v_id),
                            'date', sefta_private.transport_today());
END
$$;

-- The student's latest rides (newest first), at most p_limit (1 to 100).
CREATE OR REPLACE FUNCTION public.sefta_transport_student_trip_history(p_school_id text, p_student_id text, p_limit integer)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student jsonb := sefta_private.transport_require_student(p_school_id, p_student_id);
  v_id text := sefta_private.trim_ws(p_student_id);
  v_limit integer := greatest(1, least(coalesce(p_limit, 20), 100));
BEGIN
  RETURN coalesce((
    SELECT jsonb_agg(r.row ORDER BY r.day DESC, r.session DESC)
      FROM (SELECT jsonb_build_object(
                     'date', d.data ->> 'date', 'sessionNo', d.data -> 'sessionNo',
                     'outboundState', coalesce(d.data ->> 'outboundState', ''), 'returnState', coalesce(d.data ->> 'returnState', ''),
                     'outboundArrivedAt', coalesce(d.data ->> 'outboundArrivedAt', ''),
                     'schoolArrivedAt', coalesce(d.data ->> 'schoolArrivedAt', ''),
                     'returnStartedAt', coalesce(d.data ->> 'returnStartedAt', ''),
                     'deliveredHomeAt', coalesce(d.data ->> 'deliveredHomeAt', ''),
                     'driverName', coalesce(d.data ->> 'driverName', '')) AS row,
                   d.data ->> 'date' AS day, coalesce((d.data ->> 'sessionNo')::integer, 0) AS session
              FROM public.sefta_documents d
             WHERE d.collection_path = 'transport_student_trips' AND d.student_id = v_id
               AND d.school_id = sefta_private.trim_ws(p_school_id)
             ORDER BY d.data ->> 'date' DESC, coalesce((d.data ->> 'sessionNo')::integer, 0) DESC
             LIMIT v_limit) r), '[]'::jsonb);
END
$$;

-- The student's home point (also before the student has a line: the contractor sees it once a line exists).
CREATE OR REPLACE FUNCTION public.sefta_transport_set_student_home(p_school_id text, p_student_id text,
                                                                   p_latitude double precision, p_longitude double precision)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student jsonb := sefta_private.transport_require_student(p_school_id, p_student_id);
  v_id text := sefta_private.trim_ws(p_student_id);
  v_stored jsonb;
  v_now text := sefta_private.transport_now_text();
BEGIN
  PERFORM sefta_private.transport_check_point(p_latitude, p_longitude);
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'transport_assignments/' || v_id FOR UPDATE;
  PERFORM sefta_private.transport_put('transport_assignments', v_id, coalesce(v_stored, jsonb_build_object(
      'studentId', v_id, 'schoolId', sefta_private.trim_ws(p_school_id), 'transportEnabled', false,
      'studentName', sefta_private.transport_student_name(v_student),
      'gradeName', sefta_private.transport_text(v_student -> 'gradeName'),
      'sectionName', sefta_private.transport_text(v_student -> 'sectionName')))
    || jsonb_build_object('homeLatitude', p_latitude, 'homeLongitude', p_longitude, 'homeUpdatedAt', v_now, 'updatedAt', v_now));
  RETURN jsonb_build_object('homeLatitude', p_latitude, 'homeLongitude', p_longitude);
END
$$;

-- The push recipient of a student for its driver: the student's app account (the first users record naming the
-- student: its uid, else its record id when that is an account id, else userUid) and whether the family left
-- transport pushes on (only the boolean false turns them off). Only the student's own driver (or the system
-- administrator) is answered, so no other caller learns whose account a student has.
CREATE OR REPLACE FUNCTION public.sefta_transport_push_recipient_v1(p_driver_id text, p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_driver text := sefta_private.transport_require_driver(p_driver_id) ->> 'driverId';
  v_id text := sefta_private.trim_ws(coalesce(p_student_id, ''));
  v_user record;
  v_external text := '';
BEGIN
  IF NOT EXISTS (SELECT 1 FROM sefta_private.transport_driver_assignments(v_driver) a WHERE a ->> 'studentId' = v_id) THEN
    PERFORM sefta_private.transport_refuse('42501', 'الطالب ليس من طلابك');
  END IF;
  SELECT d.document_id, d.data INTO v_user
    FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.data ->> 'studentId' = v_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   ORDER BY d.created_at, d.document_id
   LIMIT 1;
  IF v_user.document_id IS NULL THEN
    RETURN jsonb_build_object('found', false, 'enabled', true, 'externalId', '');
  END IF;
  v_external := sefta_private.transport_text(v_user.data -> 'uid');
  IF v_external = '' AND v_user.document_id !~ '^(student_|transport_)' THEN
    v_external := v_user.document_id;
  END IF;
  IF v_external = '' THEN
    v_external := sefta_private.transport_text(v_user.data -> 'userUid');
  END IF;
  RETURN jsonb_build_object('found', true, 'externalId', v_external,
                            'enabled', coalesce(v_user.data -> 'transportNotificationsEnabled', 'true'::jsonb) <> 'false'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Contractor follow-up and the school's switch

-- One day of the contractor's lines: a row per ride recorded that day (a student in two cycles has two rows),
-- and for today also the students of the contractor's lines with nothing recorded yet.
CREATE OR REPLACE FUNCTION public.sefta_contractor_followup_v1(p_contractor_id text, p_date text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_contractor text := sefta_private.transport_require_contractor(p_contractor_id) ->> 'contractorId';
  v_day text := coalesce(p_date, '');
  v_rows jsonb;
  v_waiting jsonb := '[]'::jsonb;
BEGIN
  IF v_day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
    PERFORM sefta_private.transport_refuse('22023', 'التاريخ غير صالح');
  END IF;
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'studentId', d.data ->> 'studentId', 'studentName', coalesce(d.data ->> 'studentName', ''),
           'gradeName', coalesce(d.data ->> 'gradeName', ''), 'sectionName', coalesce(d.data ->> 'sectionName', ''),
           'schoolId', coalesce(d.data ->> 'schoolId', ''), 'schoolName', sefta_private.transport_school_name(d.data ->> 'schoolId'),
           'driverId', coalesce(d.data ->> 'driverId', ''), 'driverName', coalesce(d.data ->> 'driverName', ''),
           'sessionNo', d.data -> 'sessionNo',
           'outbound', coalesce(d.data ->> 'outboundState', ''), 'return', coalesce(d.data ->> 'returnState', ''))
         ORDER BY d.data ->> 'driverName', d.data ->> 'driverId', d.data ->> 'schoolId', d.data ->> 'studentName',
                  d.data -> 'sessionNo'), '[]'::jsonb)
    INTO v_rows
    FROM public.sefta_documents d
   WHERE d.collection_path = 'transport_student_trips'
     AND d.data ->> 'date' = v_day AND d.data ->> 'contractorId' = v_contractor;
  IF v_day = sefta_private.transport_today() THEN
    SELECT coalesce(jsonb_agg(jsonb_build_object(
             'studentId', a.document_id, 'studentName', coalesce(a.data ->> 'studentName', ''),
             'gradeName', coalesce(a.data ->> 'gradeName', ''), 'sectionName', coalesce(a.data ->> 'sectionName', ''),
             'schoolId', coalesce(a.data ->> 'schoolId', ''), 'schoolName', sefta_private.transport_school_name(a.data ->> 'schoolId'),
             'driverId', coalesce(a.data ->> 'driverId', ''), 'driverName', coalesce(a.data ->> 'driverName', ''),
             'outbound', '', 'return', '')
           ORDER BY a.data ->> 'driverName', a.data ->> 'driverId', a.data ->> 'schoolId', a.data ->> 'studentName'), '[]'::jsonb)
      INTO v_waiting
      FROM public.sefta_documents a
     WHERE a.collection_path = 'transport_assignments'
       AND a.data ->> 'contractorId' = v_contractor AND a.data -> 'transportEnabled' = 'true'::jsonb
       AND coalesce(a.data ->> 'driverId', '') <> ''
       AND NOT EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) r WHERE r ->> 'studentId' = a.document_id);
  END IF;
  RETURN v_rows || v_waiting;
END
$$;

-- The school's manager (or the system administrator) switches the school's transport on or off; switching off keeps
-- every transport record.
CREATE OR REPLACE FUNCTION public.sefta_set_transport_enabled(p_school_id text, p_enabled boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
BEGIN
  IF p_enabled IS NULL THEN
    PERFORM sefta_private.transport_refuse('22023', 'قيمة غير صالحة');
  END IF;
  IF v_school = '' OR NOT (sefta_private.is_super_admin()
                           OR (sefta_private.caller_is_active() AND sefta_private.caller_role() = 'manager'
                               AND v_school = ANY (sefta_private.caller_school_ids()))) THEN
    PERFORM sefta_private.transport_refuse('42501', 'تفعيل النقل من صلاحية مدير المدرسة فقط');
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('transportEnabled', p_enabled, 'transportUpdatedAt', sefta_private.transport_now_text()),
         updated_at = clock_timestamp()
   WHERE d.path = 'schools/' || v_school AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF NOT FOUND THEN
    PERFORM sefta_private.transport_refuse('22023', 'المدرسة غير موجودة');
  END IF;
  RETURN jsonb_build_object('schoolId', v_school, 'transportEnabled', p_enabled);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.transport_trip_day_id(text, text), sefta_private.transport_ride_id(text, text, integer, text),
  sefta_private.transport_day_state(jsonb), sefta_private.transport_ride_set(jsonb, text, integer, jsonb, jsonb),
  sefta_private.transport_student_phase(text, text), sefta_private.transport_location_off(text)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_driver_roster_v1(text), public.sefta_driver_trip_action_v1(text, text, jsonb),
  public.sefta_transport_driver_location_update(text, text, text, double precision, double precision, double precision,
                                                double precision, double precision, text),
  public.sefta_transport_driver_location_stop(text, text, text), public.sefta_transport_contractor_driver_locations(text, text),
  public.sefta_transport_student_info(text, text), public.sefta_transport_student_trip_status(text, text),
  public.sefta_transport_student_trip_history(text, text, integer),
  public.sefta_transport_set_student_home(text, text, double precision, double precision),
  public.sefta_contractor_followup_v1(text, text), public.sefta_set_transport_enabled(text, boolean),
  public.sefta_transport_push_recipient_v1(text, text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_driver_roster_v1(text), public.sefta_driver_trip_action_v1(text, text, jsonb),
  public.sefta_transport_driver_location_update(text, text, text, double precision, double precision, double precision,
                                                double precision, double precision, text),
  public.sefta_transport_driver_location_stop(text, text, text), public.sefta_transport_contractor_driver_locations(text, text),
  public.sefta_transport_student_info(text, text), public.sefta_transport_student_trip_status(text, text),
  public.sefta_transport_student_trip_history(text, text, integer),
  public.sefta_transport_set_student_home(text, text, double precision, double precision),
  public.sefta_contractor_followup_v1(text, text), public.sefta_set_transport_enabled(text, boolean),
  public.sefta_transport_push_recipient_v1(text, text)
  TO authenticated, service_role;

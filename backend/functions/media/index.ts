// The Edge Function media: the media service: photo uploads (PUT /media/upload), deletes (DELETE /media/delete) and public reads (GET /media/object/<key>). Its logic is the database procedure public.sefta_file_call_v1.
import { serveFileService } from "../_shared/file_service.ts";

serveFileService("media");

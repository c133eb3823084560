// The Edge Function upload: uploads a school file (PUT /upload). Its logic is the database procedure public.sefta_file_call_v1.
import { serveFileService } from "../_shared/file_service.ts";

serveFileService("files");
